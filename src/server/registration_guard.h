#pragma once
// The endpoint's rule under a communication key: a serial number is served only after it
// has registered with the right key, and only from the address (the request's remote
// address without its port) it last registered from. A terminal whose address changed is
// served again as soon as it registers from the new one. Refusals are logged at warning
// level "Device not registered", at most once a minute per serial number.
// Thread-safety: every member may be called from many request threads at once.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/base/time.h"
#include "platform/log/logger.h"
#include "server/registration_book.h"

namespace server {

// The address part of a remote "ip:port" or "[ip6]:port".
std::string_view addressOf(std::string_view remoteAddr);

class RegistrationGuard {
 public:
  explicit RegistrationGuard(std::shared_ptr<RegistrationBook> book,
                             std::shared_ptr<const platform::Clock> clock = platform::SystemClock());

  // Notes that serialNumber registered with the right key from remoteAddr.
  void Registered(const std::string& serialNumber, std::string_view remoteAddr);
  // True when serialNumber last registered from remoteAddr's address. Otherwise logs the
  // refusal (rate-limited) on logger and returns false.
  bool Admits(const platform::log::Logger& logger, const std::string& serialNumber, std::string_view remoteAddr,
              std::string_view path);

 private:
  // True when a warning for serialNumber is due now; notes it as given.
  bool warningDue(const std::string& serialNumber);

  static constexpr size_t kMaxWarnedSerials = 10'000;
  const std::shared_ptr<RegistrationBook> book_;
  const std::shared_ptr<const platform::Clock> clock_;
  std::mutex warnMu_;                                           // guards lastWarned_
  std::unordered_map<std::string, platform::Time> lastWarned_;  // at most kMaxWarnedSerials
};

}  // namespace server
