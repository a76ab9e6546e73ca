/*
 * Keeps a failure count per address in a map, with a list ordering the addresses by their latest
 * failure. Each map entry holds its place in that list, so both must change together under the
 * mutex.
 */
#include "app/auth/failure_limiter.h"

namespace app::auth {

FailureLimiter::FailureLimiter(FailureLimiterOptions options, std::shared_ptr<const platform::Clock> clock)
    : options_(options), clock_(std::move(clock)) {}

std::optional<platform::Duration> FailureLimiter::Blocked(std::string_view address) {
  const platform::Time now = clock_->Now();
  std::lock_guard lock(mu_);
  auto it = entries_.find(std::string(address));
  if (it == entries_.end() || it->second.failures < options_.maxFailures) return std::nullopt;
  const platform::Duration left = options_.window - now.Sub(it->second.windowStart);
  // An expired window no longer blocks; its count stays until RecordFailure resets it.
  if (left <= platform::Duration::zero()) return std::nullopt;
  return left;
}

std::optional<platform::Duration> FailureLimiter::RecordFailure(std::string_view address) {
  const platform::Time now = clock_->Now();
  std::lock_guard lock(mu_);
  auto it = entries_.find(std::string(address));
  if (it == entries_.end()) {
    if (entries_.size() >= options_.maxAddresses && !recency_.empty()) {
      // The map entry goes first, because its key is read from the list node that is removed next.
      entries_.erase(recency_.back());
      recency_.pop_back();
    }
    recency_.emplace_front(address);
    it = entries_.emplace(recency_.front(), Entry{now, 0, recency_.begin()}).first;
  } else {
    // Splicing moves the node without invalidating the stored iterator.
    recency_.splice(recency_.begin(), recency_, it->second.recency);
  }
  Entry& e = it->second;
  if (now.Sub(e.windowStart) >= options_.window) {
    e.windowStart = now;
    e.failures = 0;
  }
  ++e.failures;
  // Equality reports the limit once per window. With 10 failures per minute, a tenth failure 40
  // seconds in returns 20 seconds; the eleventh returns nothing.
  if (e.failures != options_.maxFailures) return std::nullopt;
  return options_.window - now.Sub(e.windowStart);
}

size_t FailureLimiter::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace app::auth
