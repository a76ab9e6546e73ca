#include "app/api/routes.h"

#include <utility>

#include "app/api/middleware.h"

namespace app::api {

namespace {

using platform::http::Dispatch;
using HandlerMethod = void (handlers::Server::*)(platform::http::Request&, platform::http::Response&);

struct Route {
  const char* method;
  const char* pattern;
  HandlerMethod handler;
  auth::Need need;  // what the caller's token must grant when access control is on
  Dispatch where = Dispatch::kInline;
};

using auth::kAdminister;
using auth::kHealthCheck;
using auth::kOperate;
using auth::kView;

using S = handlers::Server;

// Handlers whose work grows with the request body (a record to parse) or the response (a
// list of the store) run on the worker pool; the rest only touch a record or two and run
// on the I/O thread. Reads need a viewer, device commands and changes of users,
// fingerprints and workcodes an operator, and the rest (punch deletion, the audit trail,
// the integration's synchronisations) an admin.
const Route kRoutes[] = {
    {"GET", "/api/health", &S::HandleHealth, kHealthCheck},
    {"GET", "/api/devices", &S::HandleGetDevices, kView, Dispatch::kWorker},
    {"GET", "/api/devices/{serialNumber}", &S::HandleGetDevice, kView},
    {"GET", "/api/users", &S::HandleGetUsers, kView, Dispatch::kWorker},
    {"POST", "/api/users", &S::HandleCreateUser, kOperate, Dispatch::kWorker},
    {"GET", "/api/users/{pin}", &S::HandleGetUser, kView},
    {"PUT", "/api/users/{pin}", &S::HandleUpdateUser, kOperate, Dispatch::kWorker},
    {"DELETE", "/api/users/{pin}", &S::HandleDeleteUser, kOperate},
    {"GET", "/api/users/{pin}/fingerprints", &S::HandleGetUserFingerprints, kView, Dispatch::kWorker},
    {"GET", "/api/users/{pin}/fingerprints/{fingerId}", &S::HandleGetFingerprint, kView},
    {"DELETE", "/api/users/{pin}/fingerprints/{fingerId}", &S::HandleDeleteFingerprint, kOperate},
    {"GET", "/api/workcodes", &S::HandleGetWorkcodes, kView, Dispatch::kWorker},
    {"POST", "/api/workcodes", &S::HandleCreateWorkcode, kOperate, Dispatch::kWorker},
    {"GET", "/api/workcodes/{code}", &S::HandleGetWorkcode, kView},
    {"PUT", "/api/workcodes/{code}", &S::HandleUpdateWorkcode, kOperate, Dispatch::kWorker},
    {"DELETE", "/api/workcodes/{code}", &S::HandleDeleteWorkcode, kOperate},
    {"GET", "/api/attendance", &S::HandleGetAttendanceRecords, kView, Dispatch::kWorker},
    {"GET", "/api/attendance/{id}", &S::HandleGetAttendanceRecord, kView},
    {"DELETE", "/api/attendance/{id}", &S::HandleDeleteAttendanceRecord, kAdminister},
    {"POST", "/api/commands/device/{serialNumber}/reboot", &S::HandleRebootDevice, kOperate},
    {"POST", "/api/commands/device/{serialNumber}/unlock", &S::HandleUnlockDevice, kOperate},
    {"POST", "/api/commands/device/{serialNumber}/query/users", &S::HandleQueryUsers, kOperate},
    {"POST", "/api/commands/device/{serialNumber}/query/attendance", &S::HandleQueryAttendance, kOperate},
    {"POST", "/api/commands/device/{serialNumber}/clear/attendance", &S::HandleClearAttendance, kOperate},
    {"GET", "/api/commands/status/{commandId}", &S::HandleGetCommandStatus, kView},
    {"GET", "/api/audit", &S::HandleGetAudit, kAdminister, Dispatch::kWorker},
};

const Route kIntegrationRoutes[] = {
    {"GET", "/api/integration/users", &S::HandleIntegrationGetUsers, kView, Dispatch::kWorker},
    {"POST", "/api/integration/users/sync", &S::HandleIntegrationSyncUsers, kAdminister, Dispatch::kWorker},
    {"GET", "/api/integration/workcodes", &S::HandleIntegrationGetWorkcodes, kView, Dispatch::kWorker},
    {"POST", "/api/integration/workcodes/sync", &S::HandleIntegrationSyncWorkcodes, kAdminister, Dispatch::kWorker},
    {"GET", "/api/integration/access-groups", &S::HandleIntegrationGetAccessGroups, kView, Dispatch::kWorker},
    {"POST", "/api/integration/access-groups/sync", &S::HandleIntegrationSyncAccessGroups, kAdminister, Dispatch::kWorker},
};

template <size_t N>
void add(platform::http::Router& router, handlers::Server& h, const std::shared_ptr<auth::AccessControl>& access,
         const Route (&routes)[N]) {
  for (const Route& r : routes) {
    platform::http::Handler handler = [&h, handler = r.handler](platform::http::Request& req,
                                                                platform::http::Response& res) { (h.*handler)(req, res); };
    // The patterns above are fixed and well formed, so Handle cannot fail.
    (void)router.Handle(r.method, r.pattern, accessControl(std::move(handler), r.need, access), r.where);
  }
}

}  // namespace

void registerRoutes(platform::http::Router& router, handlers::Server& h,
                    const std::shared_ptr<auth::AccessControl>& access) {
  add(router, h, access, kRoutes);
  if (h.HasIntegration()) add(router, h, access, kIntegrationRoutes);
}

}  // namespace app::api
