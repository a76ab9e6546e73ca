// The workcode endpoints.
#include <string>

#include "app/api/handlers/query.h"
#include "app/api/handlers/request_input.h"
#include "app/api/handlers/server.h"
#include "app/api/response/response.h"
#include "app/service/queue_log.h"

namespace app::api::handlers {

namespace http = platform::http;
using platform::log::Event;
using service::logQueueOutcome;
using response::RespondWithError;
using response::RespondWithFound;
using response::RespondWithJSON;
using response::RespondWithObject;
using response::SuccessResponse;

namespace {

// The path's code, or an empty text after answering 400.
std::string requireCode(const Request& req, Response& res) {
  return requirePathValue(req, res, "code", "Workcode code is required");
}

}  // namespace

void Server::HandleGetWorkcodes(Request& req, Response& res) {
  RespondWithJSON(res, http::kStatusOK,
                  SuccessResponse<std::vector<model::Workcode>>{true, "Workcodes retrieved successfully",
                                                                storage_.GetWorkcodes(req.ctx)});
}

void Server::HandleGetWorkcode(Request& req, Response& res) {
  const std::string code = requireCode(req, res);
  if (code.empty()) return;
  RespondWithFound(res, storage_.GetWorkcode(req.ctx, code), "Workcode retrieved successfully", "Workcode not found");
}

void Server::HandleCreateWorkcode(Request& req, Response& res) {
  model::Workcode workcode;
  if (!readBody(req, res, workcode)) return;
  if (workcode.Code.empty() || workcode.Name.empty()) {
    RespondWithError(res, http::kStatusBadRequest, response::kInvalidRequest, "Code and name are required");
    return;
  }
  if (storage_.GetWorkcode(req.ctx, workcode.Code)) {
    RespondWithError(res, http::kStatusConflict, response::kConflict, "Workcode with this code already exists");
    return;
  }
  storage_.AddOrUpdateWorkcode(req.ctx, workcode.Code, workcode.Name, workcode.Description);
  RespondWithObject(res, http::kStatusCreated, "Workcode created successfully", {{"code", workcode.Code}});
}

void Server::HandleUpdateWorkcode(Request& req, Response& res) {
  const std::string code = requireCode(req, res);
  if (code.empty()) return;
  if (!storage_.GetWorkcode(req.ctx, code)) {
    RespondWithError(res, http::kStatusNotFound, response::kNotFound, "Workcode not found");
    return;
  }
  model::Workcode workcode;
  if (!readBody(req, res, workcode)) return;
  if (workcode.Name.empty()) {
    RespondWithError(res, http::kStatusBadRequest, response::kInvalidRequest, "Name is required");
    return;
  }
  storage_.AddOrUpdateWorkcode(req.ctx, code, workcode.Name, workcode.Description);
  if (switchOn(req, "updateDevices")) {
    logQueueOutcome(logger_,
                    workcodeService_->QueueUpdateWorkcodeCommand(req.ctx, code, workcode.Name, workcode.Description,
                                                                 targetDevices(req)),
                    "Failed to queue workcode update to devices", "Workcode update queued to devices",
                    [&](Event& e) { e.Str("code", code); });
  }
  RespondWithObject(res, http::kStatusOK, "Workcode updated successfully", {{"code", code}});
}

void Server::HandleDeleteWorkcode(Request& req, Response& res) {
  const std::string code = requireCode(req, res);
  if (code.empty()) return;
  if (!storage_.GetWorkcode(req.ctx, code)) {
    RespondWithError(res, http::kStatusNotFound, response::kNotFound, "Workcode not found");
    return;
  }
  // The terminals are told before the store changes.
  if (switchOn(req, "deleteFromDevices")) {
    logQueueOutcome(logger_, workcodeService_->QueueDeleteWorkcodeCommand(req.ctx, code, targetDevices(req)),
                    "Failed to queue workcode deletion from devices", "Workcode deletion queued to devices",
                    [&](Event& e) { e.Str("code", code); });
  }
  if (!storage_.DeleteWorkcode(req.ctx, code)) {
    RespondWithError(res, http::kStatusInternalServerError, response::kServerError, "Failed to delete workcode");
    return;
  }
  RespondWithObject(res, http::kStatusOK, "Workcode deleted successfully", {{"code", code}});
}

}  // namespace app::api::handlers
