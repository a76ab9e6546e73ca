// The five device-command endpoints and the command status.
#include <string>

#include "app/api/handlers/request_input.h"
#include "app/api/handlers/server.h"
#include "app/api/response/response.h"

namespace app::api::handlers {

namespace http = platform::http;
using response::RespondWithError;
using response::RespondWithObject;

// The command endpoints differ only in the member function pointer and the two texts they pass in.
// Each way out of here has one response already written to res, so callers add nothing after the
// call.
void Server::queueDeviceCommand(Request& req, Response& res, DeviceCommand command, std::string_view successMessage,
                                std::string_view failurePrefix) {
  // An empty result means requireDevice has already answered, so res must be left as it is.
  const auto found = requireDevice(req, res);
  if (!found) return;
  const auto& [serialNumber, device] = *found;
  // The flag comes from the Device value fetched just above; a device that drops its connection
  // after that lookup is not noticed here.
  if (!device.Connected) {
    RespondWithError(res, http::kStatusBadRequest, response::kInvalidRequest, "Device is not connected");
    return;
  }
  // The outer parentheses are needed because a function call binds tighter than .*, which takes
  // the dereferenced service as its left side. Success means the command was queued, not that the
  // device has run it; the client can pass the ID to HandleGetCommandStatus.
  platform::Result<std::string> commandID = ((*commandService_).*command)(req.ctx, serialNumber);
  if (!commandID.ok()) {
    RespondWithError(res, http::kStatusInternalServerError, response::kServerError,
                     std::string(failurePrefix) + commandID.error().Text());
    return;
  }
  RespondWithObject(res, http::kStatusOK, std::string(successMessage), {{"commandId", *commandID}});
}

void Server::HandleRebootDevice(Request& req, Response& res) {
  queueDeviceCommand(req, res, &service::CommandService::RebootDevice, "Reboot command queued successfully",
                     "Failed to queue reboot command: ");
}

void Server::HandleUnlockDevice(Request& req, Response& res) {
  queueDeviceCommand(req, res, &service::CommandService::UnlockDevice, "Unlock command queued successfully",
                     "Failed to queue unlock command: ");
}

void Server::HandleQueryUsers(Request& req, Response& res) {
  queueDeviceCommand(req, res, &service::CommandService::QueryUsers, "Query users command queued successfully",
                     "Failed to queue query users command: ");
}

void Server::HandleQueryAttendance(Request& req, Response& res) {
  queueDeviceCommand(req, res, &service::CommandService::QueryAttendance,
                     "Query attendance command queued successfully", "Failed to queue query attendance command: ");
}

void Server::HandleClearAttendance(Request& req, Response& res) {
  queueDeviceCommand(req, res, &service::CommandService::ClearAttendance,
                     "Clear attendance command queued successfully", "Failed to queue clear attendance command: ");
}

void Server::HandleGetCommandStatus(Request& req, Response& res) {
  const std::string commandID = requirePathValue(req, res, "commandId", "Command ID is required");
  if (commandID.empty()) return;
  // The lookup result goes in together with both messages, so the choice between found and not
  // found is made inside RespondWithFound.
  response::RespondWithFound(res, commandService_->GetCommandStatus(req.ctx, commandID),
                             "Command status retrieved successfully", "Command not found");
}

}  // namespace app::api::handlers
