// The workcode endpoints.
#include <string>

#include "app/api/handlers/field_rules.h"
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
using response::RespondWithObject;

namespace {

constexpr std::string_view kCodeRequired = "Workcode code is required";
constexpr std::string_view kWorkcodeNotFound = "Workcode not found";

// The path's code of a stored workcode, or an empty text after answering 400 or 404.
std::string requireStoredCode(storage::Manager& storage, const Request& req, Response& res) {
  // The lookup result is reduced to whether a record exists; callers get back only the code and
  // read nothing else of the stored workcode.
  return requireStoredPathValue(req, res, "code", kCodeRequired, kWorkcodeNotFound, [&](const std::string& code) {
    return storage.GetWorkcode(req.ctx, code).has_value();
  });
}

}  // namespace

void Server::HandleGetWorkcodes(Request& req, Response& res) {
  // Captures the store manager and a copy of the context, not req, so the callback stands on its
  // own while the list is streamed.
  response::RespondWithListStream<model::Workcode>(
      res, http::kStatusOK, "Workcodes retrieved successfully",
      [&storage = storage_, ctx = req.ctx](const auto& write) { storage.VisitWorkcodes(ctx, kListBatch, write); });
}

void Server::HandleGetWorkcode(Request& req, Response& res) {
  const std::string code = requirePathValue(req, res, "code", kCodeRequired);
  // The 400 has been answered by requirePathValue; a code that is merely unknown goes on to the
  // lookup below and gets its 404 there.
  if (code.empty()) return;
  RespondWithFound(res, storage_.GetWorkcode(req.ctx, code), "Workcode retrieved successfully", kWorkcodeNotFound);
}

void Server::HandleCreateWorkcode(Request& req, Response& res) {
  model::Workcode workcode;
  if (!readBody(req, res, workcode)) return;
  // A body without a code or a name stops here, so checkWorkcodeFields sees only records that have
  // both.
  if (workcode.Code.empty() || workcode.Name.empty()) {
    RespondWithError(res, http::kStatusBadRequest, response::kInvalidRequest, "Code and name are required");
    return;
  }
  if (!fieldsAccepted(res, checkWorkcodeFields(workcode))) return;
  // The write below adds or replaces, so without this lookup a create with a used code would
  // silently change the stored workcode instead of answering 409.
  if (storage_.GetWorkcode(req.ctx, workcode.Code)) {
    RespondWithError(res, http::kStatusConflict, response::kConflict, "Workcode with this code already exists");
    return;
  }
  if (!stored(res, storage_.AddOrUpdateWorkcode(req.ctx, workcode.Code, workcode.Name, workcode.Description),
              "Failed to create workcode")) {
    return;
  }
  // Creating queues nothing to the terminals: no device switch is read here, unlike in
  // HandleCreateUser.
  RespondWithObject(res, http::kStatusCreated, "Workcode created successfully", {{"code", workcode.Code}});
}

void Server::HandleUpdateWorkcode(Request& req, Response& res) {
  // The 404 for an unknown code comes before the body is read; this also keeps an update from
  // adding a new workcode through the add-or-replace write below.
  const std::string code = requireStoredCode(storage_, req, res);
  if (code.empty()) return;
  model::Workcode workcode;
  if (!readBody(req, res, workcode)) return;
  if (workcode.Name.empty()) {
    RespondWithError(res, http::kStatusBadRequest, response::kInvalidRequest, "Name is required");
    return;
  }
  // Any code in the body is replaced by the path's before the rules are checked: a request to
  // /api/workcodes/12 with code 15 in its body is checked and stored as 12.
  workcode.Code = code;
  if (!fieldsAccepted(res, checkWorkcodeFields(workcode))) return;
  if (!stored(res, storage_.AddOrUpdateWorkcode(req.ctx, code, workcode.Name, workcode.Description),
              "Failed to update workcode")) {
    return;
  }
  // Reached only after the store took the change, so the terminals are sent the same name and
  // description that were stored.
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
  // The code must name a stored workcode before anything is queued or deleted.
  const std::string code = requireStoredCode(storage_, req, res);
  if (code.empty()) return;
  // The terminals are told before the store changes.
  if (switchOn(req, "deleteFromDevices")) {
    logQueueOutcome(logger_, workcodeService_->QueueDeleteWorkcodeCommand(req.ctx, code, targetDevices(req)),
                    "Failed to queue workcode deletion from devices", "Workcode deletion queued to devices",
                    [&](Event& e) { e.Str("code", code); });
  }
  // False covers both a store error and a delete that removed nothing; either way the 500 is
  // written and the success answer must not follow.
  if (!deleted(res, storage_.DeleteWorkcode(req.ctx, code), "Failed to delete workcode")) return;
  RespondWithObject(res, http::kStatusOK, "Workcode deleted successfully", {{"code", code}});
}

}  // namespace app::api::handlers
