#pragma once
// The endpoint handlers of the REST API. handlers::Server is this set of handlers and
// listens on nothing itself: api::Server (app/api/server.h) owns the HTTP server and
// routes each request to one of these members (app/api/routes.cpp). Every handler works
// on the tenant that the middleware put into the request's context, reads path variables
// and query switches by name, and answers with the JSON envelope (response/response.h):
//   device.cpp       GET /api/devices, GET /api/devices/{serialNumber}
//   command.cpp      POST /api/commands/device/{serialNumber}/..., GET /api/commands/status/{commandId}
//   user.cpp         /api/users and /api/users/{pin}/fingerprints
//   workcode.cpp     /api/workcodes
//   attendance.cpp   /api/attendance
//   health.cpp       GET /api/health (without the envelope)
//   integration.cpp  /api/integration/... (only routed when an integration manager exists)
//   audit.cpp        GET /api/audit (the audit trail of durable storage)
//
// Lists that grow with the store (devices, users, a user's fingerprints, workcodes,
// punches) are streamed: records are copied out of the store a batch at a time and
// written to the connection as the JSON grows, never held whole (RespondWithListStream).
// Reads never create the tenant's store; a tenant without one answers as an empty one.
// User and workcode fields that no terminal could take or that could never be addressed
// again are refused with 400 (field_rules.h).
//
// Changes go to the tenant's store first and always; commands to the terminals are queued
// through the services only when the request's switch asks for it, and a failure to queue
// is logged without changing the answer.
//
// Thread-safety: the handlers keep no state of their own and run on many request threads
// at once; the store, the facade, the services and the integration manager guard theirs.
// The store manager and the facade must outlive the Server.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/auth/audit_trail.h"
#include "app/integration/integration_manager.h"
#include "app/service/access_group_service.h"
#include "app/service/command_service.h"
#include "app/service/user_service.h"
#include "app/service/workcode_service.h"
#include "app/storage/manager.h"
#include "orvex/server.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "platform/log/logger.h"

namespace app::api::handlers {

using platform::http::Request;
using platform::http::Response;

class Server {
 public:
  // integrationMgr is null when the integration is disabled, auditTrail without durable
  // storage. Builds the four services.
  Server(storage::Manager& storageManager, orvex::Server& orvexServer, platform::log::Logger logger,
         std::shared_ptr<integration::IntegrationManager> integrationMgr,
         std::shared_ptr<auth::AuditTrail> auditTrail = nullptr);

  // Whether an integration manager is present (the integration routes exist).
  bool HasIntegration() const noexcept { return integration_ != nullptr; }

  void HandleHealth(Request& req, Response& res);

  void HandleGetDevices(Request& req, Response& res);
  void HandleGetDevice(Request& req, Response& res);

  void HandleRebootDevice(Request& req, Response& res);
  void HandleUnlockDevice(Request& req, Response& res);
  void HandleQueryUsers(Request& req, Response& res);
  void HandleQueryAttendance(Request& req, Response& res);
  void HandleClearAttendance(Request& req, Response& res);
  void HandleGetCommandStatus(Request& req, Response& res);

  void HandleGetUsers(Request& req, Response& res);
  void HandleCreateUser(Request& req, Response& res);
  void HandleGetUser(Request& req, Response& res);
  void HandleUpdateUser(Request& req, Response& res);
  void HandleDeleteUser(Request& req, Response& res);
  void HandleGetUserFingerprints(Request& req, Response& res);
  void HandleGetFingerprint(Request& req, Response& res);
  void HandleDeleteFingerprint(Request& req, Response& res);

  void HandleGetWorkcodes(Request& req, Response& res);
  void HandleCreateWorkcode(Request& req, Response& res);
  void HandleGetWorkcode(Request& req, Response& res);
  void HandleUpdateWorkcode(Request& req, Response& res);
  void HandleDeleteWorkcode(Request& req, Response& res);

  void HandleGetAttendanceRecords(Request& req, Response& res);
  void HandleGetAttendanceRecord(Request& req, Response& res);
  void HandleDeleteAttendanceRecord(Request& req, Response& res);

  void HandleIntegrationGetUsers(Request& req, Response& res);
  void HandleIntegrationSyncUsers(Request& req, Response& res);
  void HandleIntegrationGetWorkcodes(Request& req, Response& res);
  void HandleIntegrationSyncWorkcodes(Request& req, Response& res);
  void HandleIntegrationGetAccessGroups(Request& req, Response& res);
  void HandleIntegrationSyncAccessGroups(Request& req, Response& res);

  void HandleGetAudit(Request& req, Response& res);

 private:
  // Records copied out of the store per step of a streamed list.
  static constexpr size_t kListBatch = 4096;

  // One of the five single-device command operations of the command service.
  using DeviceCommand = platform::Result<std::string> (service::CommandService::*)(
      const platform::Context&, const std::string&) const;
  // The stored device named by the path's "serialNumber", with that serial number;
  // nothing after answering 400 (no serial number) or 404 (no such device).
  std::optional<std::pair<std::string, storage::Device>> requireDevice(const Request& req, Response& res);
  // The steps the five device-command endpoints share; they differ in the operation and
  // the two texts.
  void queueDeviceCommand(Request& req, Response& res, DeviceCommand command, std::string_view successMessage,
                          std::string_view failurePrefix);
  // Whether a store write succeeded (err empty); otherwise logs err at error level and
  // answers 500 "Server error" with failure (the database refused the write; nothing
  // changed).
  bool stored(Response& res, const platform::Error& err, std::string_view failure);
  // The same for a delete: its error, or true only when it removed something.
  bool deleted(Response& res, const platform::Result<bool>& result, std::string_view failure);

  storage::Manager& storage_;
  orvex::Server& orvexServer_;
  platform::log::Logger logger_;
  std::shared_ptr<integration::IntegrationManager> integration_;
  std::shared_ptr<auth::AuditTrail> auditTrail_;
  std::shared_ptr<service::CommandService> commandService_;
  std::shared_ptr<service::UserService> userService_;
  std::shared_ptr<service::WorkcodeService> workcodeService_;
  std::shared_ptr<service::AccessGroupService> accessGroupService_;
};

}  // namespace app::api::handlers
