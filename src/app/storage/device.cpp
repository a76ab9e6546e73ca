/*
 * Writes one JSON object; leaving out the embedded part's time keeps the key "lastSeen" from
 * appearing twice.
 */
#include "app/storage/device.h"

namespace app::storage {

void WriteJSON(model::JSONWriter& w, const Device& d) {
  w.BeginObject();
  model::WriteDeviceInfoMembers(w, d, /*withLastSeen=*/false);
  w.BoolField("connected", d.Connected);
  w.TimeField("lastSeen", d.LastSeen);
  w.Key("Commands");
  model::WriteJSON(w, d.Commands);
  w.EndObject();
}

}  // namespace app::storage
