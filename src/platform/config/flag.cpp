/*
 * Holds the flag's mutex while its text is replaced or copied out for a caller.
 */
#include "platform/config/flag.h"

namespace platform::config {

void Flag::Set(std::string value) {
  std::lock_guard lock(mu_);
  value_ = std::move(value);
}

std::optional<std::string> Flag::Given() const {
  std::lock_guard lock(mu_);
  return value_;
}

}  // namespace platform::config
