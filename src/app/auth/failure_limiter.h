#pragma once
// Counts failed authentications per client address and says when an address has used up
// its allowance: at most maxFailures failures in a window that opens with the address's
// first failure and lasts `window`; after that the address waits for the window's end.
//
// Memory is bounded: at most maxAddresses addresses are tracked; a new one evicts the one
// whose last failure is oldest (which only forgets that address's count early).
//
// Thread-safety: every member may be called from any thread; one mutex guards the table
// and is held for one call, never across a call into another component.
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/base/duration.h"
#include "platform/base/time.h"

namespace app::auth {

struct FailureLimiterOptions {
  int maxFailures = 10;
  platform::Duration window = std::chrono::minutes(1);
  size_t maxAddresses = 10'000;
};

class FailureLimiter {
 public:
  explicit FailureLimiter(FailureLimiterOptions options = {},
                          std::shared_ptr<const platform::Clock> clock = platform::SystemClock());

  // How long the address must still wait when it has used up its allowance; else nullopt.
  std::optional<platform::Duration> Blocked(std::string_view address);
  // Counts one failure of the address. Returns the wait when this failure used up the
  // allowance (once per window), else nullopt.
  std::optional<platform::Duration> RecordFailure(std::string_view address);

  const FailureLimiterOptions& options() const { return options_; }
  // Addresses tracked now (at most maxAddresses).
  size_t size() const;

 private:
  struct Entry {
    platform::Time windowStart;
    int failures = 0;
    std::list<std::string>::iterator recency;
  };

  const FailureLimiterOptions options_;
  const std::shared_ptr<const platform::Clock> clock_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;  // guarded by mu_
  std::list<std::string> recency_;                  // guarded by mu_; most recent failure first
};

}  // namespace app::auth
