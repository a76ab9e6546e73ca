#pragma once
// Where the registrations under a communication key (registration_guard.h) are kept so
// that a terminal registered before a restart is served after it without registering
// again. The registration book restores from the journal at construction and writes a
// registration through it before it changes memory and before the terminal is answered;
// a failed write leaves the book as it was and the terminal gets an error reply.
//
// Thread-safety: Restore is called once, at construction of the book; Record is never
// called concurrently with itself (the book serializes it) but may come from any thread.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/error.h"

namespace server {

// A terminal's registration: its serial number and the address it registered from.
using StoredRegistration = std::pair<std::string, std::string>;

class RegistrationJournal {
 public:
  virtual ~RegistrationJournal() = default;
  // The registrations stored when the journal was opened, oldest first, handed over once;
  // later calls return nothing.
  virtual std::vector<StoredRegistration> Restore() = 0;
  // Stores that serialNumber registered from address (replacing its earlier address) and,
  // when forgotten is set, removes that terminal's registration.
  virtual platform::Error Record(const std::string& serialNumber, const std::string& address,
                                 const std::optional<std::string>& forgotten) = 0;
};

}  // namespace server
