#pragma once
// Which terminals registered with the communication key, and from which address. When a
// key is configured, the endpoint serves a serial number only from the address it last
// registered from with the right key (see terminal_serial.h), because the serial number
// is printed on every terminal's label and anyone on the network can claim it.
//
// RegistrationBook is the seam for where this is kept; InMemoryRegistrationBook keeps it
// for the life of the process, so that every terminal registers once after a start.
// Thread-safety: implementations are called from many request threads at once.
#include <cstddef>
#include <list>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace server {

class RegistrationBook {
 public:
  virtual ~RegistrationBook() = default;
  // Records that serialNumber registered with the right key from address (an IP address
  // without port), replacing the address of an earlier registration.
  virtual void Record(const std::string& serialNumber, const std::string& address) = 0;
  // The address serialNumber last registered from; nullopt when it has not registered.
  virtual std::optional<std::string> AddressOf(const std::string& serialNumber) const = 0;
};

// At most `capacity` terminals: recording one more forgets the terminal whose latest
// registration is the oldest (it is served again once it registers again). Only a client
// that knows the key can add entries, so the bound is a safety net, not a working limit.
class InMemoryRegistrationBook final : public RegistrationBook {
 public:
  static constexpr size_t kDefaultCapacity = 100'000;
  explicit InMemoryRegistrationBook(size_t capacity = kDefaultCapacity);

  void Record(const std::string& serialNumber, const std::string& address) override;
  std::optional<std::string> AddressOf(const std::string& serialNumber) const override;

 private:
  using Entry = std::pair<std::string, std::string>;  // serial number, address
  const size_t capacity_;
  mutable std::shared_mutex mu_;                                           // guards both below
  std::list<Entry> byAge_;                                                 // latest registration first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index_;  // keys view byAge_'s serials
};

}  // namespace server
