#pragma once
// The audit trail of the REST API kept beyond the log: one record per request that may
// change something (access_control.h says which), read back by admins per tenant and time
// span (GET /api/audit).
//
// Its JSON form, as GET /api/audit lists it:
//   {"time":"2026-12-18T09:30:00.123Z","token":"hr-office","role":"operator",
//    "tenant":"acme.example","method":"POST","path":"/api/commands/device/A1/unlock",
//    "status":200,"commandIds":["17"]}
// "token" and "role" are left out when access control is off, "commandIds" when no
// command was queued.
//
// Thread-safety: an AuditTrail's Record and Read may be called from any number of threads
// at once. AuditRecord and AuditQuery are plain values.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/json.h"
#include "platform/base/result.h"
#include "platform/base/time.h"

namespace app::auth {

struct AuditRecord {
  platform::Time time;      // when the request was answered (UTC)
  std::string token;        // the token's name; empty with access control off
  std::string role;         // the token's role; empty with access control off
  std::string tenant;
  std::string method;
  std::string path;
  int status = 0;
  std::vector<std::string> commandIds;  // the device commands the request queued
};

void WriteJSON(model::JSONWriter& w, const AuditRecord& record);
// The list form (model's, found with the record's overload).
using model::WriteJSON;

struct AuditQuery {
  std::string tenant;
  std::optional<platform::Time> from;  // inclusive; none: from the first record
  std::optional<platform::Time> to;    // inclusive; none: up to the last record
  size_t limit = 100;
};

class AuditTrail {
 public:
  virtual ~AuditTrail() = default;
  // Keeps the record, without waiting for it to be stored; a failure to store it is the
  // trail's to report.
  virtual void Record(AuditRecord record) = 0;
  // The tenant's records of the span, newest first, at most limit of them.
  virtual platform::Result<std::vector<AuditRecord>> Read(const AuditQuery& query) = 0;
};

}  // namespace app::auth
