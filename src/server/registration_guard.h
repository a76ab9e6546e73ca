#pragma once
// The endpoint's rule under a communication key: a serial number is served only after it
// has registered with the right key, and only from the address (the request's remote
// address without its port) it last registered from, because the serial number is printed
// on every terminal's label and anyone on the network can claim it. A terminal whose
// address changed is served again as soon as it registers from the new one. Refusals are
// logged at warning level "Device not registered", at most once a minute per serial
// number.
//
// RegistrationBook is the seam for where the registrations are kept;
// InMemoryRegistrationBook keeps them in memory, and with a journal
// (registration_journal.h) also across restarts; without one every terminal registers
// once after a start.
// Thread-safety: every member may be called from many request threads at once.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/base/error.h"
#include "platform/base/time.h"
#include "platform/log/logger.h"
#include "server/registration_journal.h"

namespace server {

class RegistrationBook {
 public:
  virtual ~RegistrationBook() = default;
  // Records that serialNumber registered with the right key from address (an IP address
  // without port), replacing the address of an earlier registration. On error nothing
  // changed.
  virtual platform::Error Record(const std::string& serialNumber, const std::string& address) = 0;
  // The address serialNumber last registered from; nullopt when it has not registered.
  virtual std::optional<std::string> AddressOf(const std::string& serialNumber) const = 0;
};

// At most `capacity` terminals: recording one more forgets the terminal whose latest
// registration is the oldest (it is served again once it registers again). Only a client
// that knows the key can add entries, so the bound is a safety net, not a working limit.
//
// With a journal, the book starts with the stored registrations and writes each new
// registration or change of address through it before memory changes; a registration
// from the address already recorded writes nothing (so after a restart the oldest is the
// one whose address changed longest ago). Registrations are written one at a time, while
// lookups go on.
class InMemoryRegistrationBook final : public RegistrationBook {
 public:
  static constexpr size_t kDefaultCapacity = 100'000;
  explicit InMemoryRegistrationBook(size_t capacity = kDefaultCapacity,
                                    std::shared_ptr<RegistrationJournal> journal = nullptr);

  // Fails only with the journal's error.
  platform::Error Record(const std::string& serialNumber, const std::string& address) override;
  std::optional<std::string> AddressOf(const std::string& serialNumber) const override;

 private:
  using Entry = std::pair<std::string, std::string>;  // serial number, address
  // Records the registration in memory, forgetting the oldest one at the capacity.
  void apply(const std::string& serialNumber, const std::string& address);

  const size_t capacity_;
  const std::shared_ptr<RegistrationJournal> journal_;  // may be null
  std::mutex writeMu_;                                   // one Record at a time, journal write included
  mutable std::shared_mutex mu_;                                           // guards both below
  std::list<Entry> byAge_;                                                 // latest registration first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // keys view byAge_'s serials
};

// The address part of a remote "ip:port" or "[ip6]:port".
std::string_view addressOf(std::string_view remoteAddr);

class RegistrationGuard {
 public:
  explicit RegistrationGuard(std::shared_ptr<RegistrationBook> book,
                             std::shared_ptr<const platform::Clock> clock = platform::SystemClock());

  // Notes that serialNumber registered with the right key from remoteAddr; the book's error
  // when it could not keep the registration.
  platform::Error Registered(const std::string& serialNumber, std::string_view remoteAddr);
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
