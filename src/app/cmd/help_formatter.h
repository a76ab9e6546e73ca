#pragma once
// The help text of the command line: CLI11's layout, with a command's long description
// in its own help (the short one stays in the listing of its parent) and, below the
// options of a sub-command, the flags it inherits from the root as "Global Flags".
// Thread-safety: set up while the command tree is built, then only read.
#include <CLI/CLI.hpp>

#include <map>
#include <string>

namespace app::cmd {

class helpFormatter final : public CLI::Formatter {
 public:
  // The text shown at the top of app's own help instead of its short description.
  void SetLong(const CLI::App* app, std::string text) { long_[app] = std::move(text); }

  std::string make_description(const CLI::App* app) const override;
  std::string make_footer(const CLI::App* app) const override;

 private:
  std::map<const CLI::App*, std::string> long_;
};

}  // namespace app::cmd
