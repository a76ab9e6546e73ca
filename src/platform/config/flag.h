#pragma once
// The state of one command-line flag as the configuration reader sees it: its name and,
// once the command line has been parsed, the text it was given. A flag that was never
// given overrides nothing, whatever its default on the command line.
//
// Thread-safety: all members may be called from any thread.
#include <mutex>
#include <optional>
#include <string>

namespace platform::config {

class Flag {
 public:
  explicit Flag(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const noexcept { return name_; }
  // Records that the flag was given on the command line with this value text.
  void Set(std::string value);
  // The value text when the flag was given; nullopt otherwise.
  std::optional<std::string> Given() const;

 private:
  const std::string name_;
  mutable std::mutex mu_;
  std::optional<std::string> value_;
};

}  // namespace platform::config
