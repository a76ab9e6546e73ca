#pragma once
// Lets a repeated event be logged at most once per interval, and counts the occurrences
// left out in between, so that the next line can say how many there were:
//
//   if (auto omitted = throttle.Admit()) logger.Warn().Int("omitted", *omitted).Msg(...);
//
// Thread-safety: Admit may be called from any thread.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace platform::log {

class LogThrottle {
 public:
  explicit LogThrottle(std::chrono::steady_clock::duration interval) : interval_(interval) {}

  // The number of occurrences left out since the last admitted one when this one may be
  // logged; nothing (and this one is counted) otherwise.
  std::optional<uint64_t> Admit() {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mu_);
    if (logged_ && now - last_ < interval_) {
      ++omitted_;
      return std::nullopt;
    }
    logged_ = true;
    last_ = now;
    uint64_t omitted = omitted_;
    omitted_ = 0;
    return omitted;
  }

 private:
  const std::chrono::steady_clock::duration interval_;
  std::mutex mu_;
  std::chrono::steady_clock::time_point last_;  // guarded by mu_
  bool logged_ = false;                         // guarded by mu_
  uint64_t omitted_ = 0;                        // guarded by mu_
};

}  // namespace platform::log
