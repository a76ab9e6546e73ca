#pragma once
// The device record a tenant store keeps for each terminal: everything the terminal reported
// about itself (DeviceInfo, embedded so its fields sit at the record's top level), whether
// it is connected, when this store last updated the record, and its command list (always
// empty: nothing in this system adds to it).
//
// JSON form: the DeviceInfo members in their usual order without DeviceInfo's own
// "lastSeen", then "connected", "lastSeen" (this record's time) and "Commands" ([] when
// empty). The communication key is never written; the stamps are read from one snapshot
// taken under their own lock.
//
// Write a Device with app::storage::WriteJSON (model::ToJSON finds it too). Calling the
// DeviceInfo overload model::WriteJSON directly would write only the embedded part.
//
// Thread-safety: a plain value; the shared Stamps guard themselves.
#include <vector>

#include "model/json.h"
#include "model/records.h"
#include "platform/base/time.h"

namespace app::storage {

struct Device : model::DeviceInfo {
  bool Connected = false;
  // Time of this store's last update of the record; hides DeviceInfo::LastSeen, which is
  // kept as given but never written.
  platform::Time LastSeen;
  std::vector<model::Command> Commands;
};

void WriteJSON(model::JSONWriter& w, const Device& d);

}  // namespace app::storage
