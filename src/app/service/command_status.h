#pragma once
// The status of a queued command as the management API reports it. GetCommandStatus of
// CommandService fills it either from the facade's status book (the command reached its
// terminal) or, as a fallback, from a command found in the tenant's store.
//
// JSON form (WriteJSON), keys in ascending byte order:
//   "deviceSN", "errorCode", "executed", "id", "pending", "responseParams", "sent",
//   "success", "type".
// "responseParams" is written only when HasResponseParams: as an object of texts, or null
// while the terminal has not replied. Times are RFC 3339 (zero time while not executed).
//
// Thread-safety: a plain value.
#include <cstdint>
#include <optional>
#include <string>

#include "model/json.h"
#include "model/records.h"
#include "platform/base/time.h"

namespace app::service {

struct CommandStatusMap {
  std::string ID;
  std::string DeviceSN;  // empty when the status comes from the store's fallback
  std::string Type;
  bool Pending = true;  // true while the command has no execution time
  platform::Time Sent;
  platform::Time Executed;  // zero while pending
  bool Success = false;
  int64_t ErrorCode = 0;
  bool HasResponseParams = false;  // whether the "responseParams" key is present at all
  std::optional<model::TextMap> ResponseParams;  // null when absent
};

// The map for a status of the facade's command queue.
CommandStatusMap FromCommandStatus(const model::CommandStatus& status);
// The map for a command known only from the store: pending, never sent to a device.
CommandStatusMap FromStoredCommand(const model::Command& command);

void WriteJSON(model::JSONWriter& w, const CommandStatusMap& status);

}  // namespace app::service
