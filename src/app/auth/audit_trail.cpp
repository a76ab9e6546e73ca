/*
 * Writes one audit record as a JSON object, with its members in a fixed order.
 */
#include "app/auth/audit_trail.h"

namespace app::auth {

void WriteJSON(model::JSONWriter& w, const AuditRecord& record) {
  using platform::json::Omit;
  w.BeginObject();
  w.TimeField("time", record.time);
  w.StringField("token", record.token, Omit::kWhenEmpty);
  w.StringField("role", record.role, Omit::kWhenEmpty);
  w.StringField("tenant", record.tenant);
  w.StringField("method", record.method);
  w.StringField("path", record.path);
  w.IntField("status", record.status);
  // An empty list leaves the key out altogether, so a reader must treat a missing "commandIds" as
  // no commands.
  if (!record.commandIds.empty()) {
    w.Key("commandIds");
    w.StringArray(record.commandIds);
  }
  w.EndObject();
}

}  // namespace app::auth
