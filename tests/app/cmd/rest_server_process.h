#pragma once
// Running the real rest-server executable in tests: its path, and the options of a child
// process of it in a scratch directory, with colourless logs and none of the caller's
// ORVEXREST_* configuration or ORVEX_SYSTEM* service settings.
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/child_process.h"

extern char** environ;

namespace app::cmd::testing_support {

inline std::string RestServerPath() { return ORVEX_REST_SERVER; }

inline test_support::ChildOptions RestServerOptions(std::vector<std::string> args, const std::filesystem::path& cwd,
                                                    std::vector<std::pair<std::string, std::string>> env = {}) {
  test_support::ChildOptions o;
  o.program = RestServerPath();
  o.args = std::move(args);
  o.cwd = cwd;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("ORVEXREST_") || entry.starts_with("ORVEX_SYSTEM")) {
      o.unsetEnv.emplace_back(entry.substr(0, entry.find('=')));
    }
  }
  o.env = std::move(env);
  o.env.emplace_back("NO_COLOR", "1");
  return o;
}

}  // namespace app::cmd::testing_support
