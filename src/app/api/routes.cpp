#include "app/api/routes.h"

namespace app::api {

namespace {

using platform::http::Dispatch;
using HandlerMethod = void (handlers::Server::*)(platform::http::Request&, platform::http::Response&);

struct Route {
  const char* method;
  const char* pattern;
  HandlerMethod handler;
  Dispatch where = Dispatch::kInline;
};

using S = handlers::Server;

// Handlers whose work grows with the request body (a record to parse) or the response (a
// list of the store) run on the worker pool; the rest only touch a record or two and run
// on the I/O thread.
const Route kRoutes[] = {
    {"GET", "/api/health", &S::HandleHealth},
    {"GET", "/api/devices", &S::HandleGetDevices, Dispatch::kWorker},
    {"GET", "/api/devices/{serialNumber}", &S::HandleGetDevice},
    {"GET", "/api/users", &S::HandleGetUsers, Dispatch::kWorker},
    {"POST", "/api/users", &S::HandleCreateUser, Dispatch::kWorker},
    {"GET", "/api/users/{pin}", &S::HandleGetUser},
    {"PUT", "/api/users/{pin}", &S::HandleUpdateUser, Dispatch::kWorker},
    {"DELETE", "/api/users/{pin}", &S::HandleDeleteUser},
    {"GET", "/api/users/{pin}/fingerprints", &S::HandleGetUserFingerprints, Dispatch::kWorker},
    {"GET", "/api/users/{pin}/fingerprints/{fingerId}", &S::HandleGetFingerprint},
    {"DELETE", "/api/users/{pin}/fingerprints/{fingerId}", &S::HandleDeleteFingerprint},
    {"GET", "/api/workcodes", &S::HandleGetWorkcodes, Dispatch::kWorker},
    {"POST", "/api/workcodes", &S::HandleCreateWorkcode, Dispatch::kWorker},
    {"GET", "/api/workcodes/{code}", &S::HandleGetWorkcode},
    {"PUT", "/api/workcodes/{code}", &S::HandleUpdateWorkcode, Dispatch::kWorker},
    {"DELETE", "/api/workcodes/{code}", &S::HandleDeleteWorkcode},
    {"GET", "/api/attendance", &S::HandleGetAttendanceRecords, Dispatch::kWorker},
    {"GET", "/api/attendance/{id}", &S::HandleGetAttendanceRecord},
    {"DELETE", "/api/attendance/{id}", &S::HandleDeleteAttendanceRecord},
    {"POST", "/api/commands/device/{serialNumber}/reboot", &S::HandleRebootDevice},
    {"POST", "/api/commands/device/{serialNumber}/unlock", &S::HandleUnlockDevice},
    {"POST", "/api/commands/device/{serialNumber}/query/users", &S::HandleQueryUsers},
    {"POST", "/api/commands/device/{serialNumber}/query/attendance", &S::HandleQueryAttendance},
    {"POST", "/api/commands/device/{serialNumber}/clear/attendance", &S::HandleClearAttendance},
    {"GET", "/api/commands/status/{commandId}", &S::HandleGetCommandStatus},
};

const Route kIntegrationRoutes[] = {
    {"GET", "/api/integration/users", &S::HandleIntegrationGetUsers, Dispatch::kWorker},
    {"POST", "/api/integration/users/sync", &S::HandleIntegrationSyncUsers, Dispatch::kWorker},
    {"GET", "/api/integration/workcodes", &S::HandleIntegrationGetWorkcodes, Dispatch::kWorker},
    {"POST", "/api/integration/workcodes/sync", &S::HandleIntegrationSyncWorkcodes, Dispatch::kWorker},
    {"GET", "/api/integration/access-groups", &S::HandleIntegrationGetAccessGroups, Dispatch::kWorker},
    {"POST", "/api/integration/access-groups/sync", &S::HandleIntegrationSyncAccessGroups, Dispatch::kWorker},
};

template <size_t N>
void add(platform::http::Router& router, handlers::Server& h, const Route (&routes)[N]) {
  for (const Route& r : routes) {
    // The patterns above are fixed and well formed, so Handle cannot fail.
    (void)router.Handle(
        r.method, r.pattern,
        [&h, handler = r.handler](platform::http::Request& req, platform::http::Response& res) { (h.*handler)(req, res); },
        r.where);
  }
}

}  // namespace

void registerRoutes(platform::http::Router& router, handlers::Server& h) {
  add(router, h, kRoutes);
  if (h.HasIntegration()) add(router, h, kIntegrationRoutes);
}

}  // namespace app::api
