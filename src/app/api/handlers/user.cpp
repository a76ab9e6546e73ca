// The user endpoints and the fingerprint endpoints under /api/users/{pin}.
#include <string>

#include "app/api/handlers/field_rules.h"
#include "app/api/handlers/request_input.h"
#include "app/api/handlers/server.h"
#include "app/api/response/response.h"
#include "app/service/queue_log.h"
#include "platform/base/numbers.h"

namespace app::api::handlers {

namespace http = platform::http;
using platform::log::Event;
using service::logQueueOutcome;
using response::RespondWithError;
using response::RespondWithFound;
using response::RespondWithObject;

namespace {

constexpr std::string_view kPINRequired = "User PIN is required";
constexpr std::string_view kUserNotFound = "User not found";
constexpr std::string_view kFingerprintNotFound = "Fingerprint not found";

// The path's PIN of a stored user, or an empty text after answering 400 or 404.
std::string requireStoredPIN(storage::Manager& storage, const Request& req, Response& res) {
  // The store is asked only when the path holds a PIN, so an empty one ends in 400 and never in a
  // lookup.
  return requireStoredPathValue(req, res, "pin", kPINRequired, kUserNotFound,
                                [&](const std::string& pin) { return storage.GetUser(req.ctx, pin).has_value(); });
}

// The path's PIN and finger ID; nothing after answering 400.
std::optional<std::pair<std::string, int64_t>> requireFinger(const Request& req, Response& res) {
  std::string pin(req.PathValue("pin"));
  const std::string_view fingerText = req.PathValue("fingerId");
  // Both parts are checked before the number is parsed, so a missing finger ID gets this message
  // and not the one about its format.
  if (pin.empty() || fingerText.empty()) {
    RespondWithError(res, http::kStatusBadRequest, response::kInvalidRequest, "User PIN and finger ID are required");
    return std::nullopt;
  }
  // The ID arrives as text and the store wants a number: "3" becomes 3, while "abc" is answered
  // 400.
  const platform::IntParse fingerID = platform::ParseInt64(fingerText);
  if (!fingerID.ok()) {
    RespondWithError(res, http::kStatusBadRequest, response::kInvalidRequest, "Invalid finger ID format");
    return std::nullopt;
  }
  return std::pair{std::move(pin), fingerID.value};
}

}  // namespace

void Server::HandleGetUsers(Request& req, Response& res) {
  // The callback copies the context and refers to the store manager itself, so it depends on
  // neither req nor this handler's locals while the list is written. VisitUsers hands over the
  // records in steps of kListBatch.
  response::RespondWithListStream<model::User>(
      res, http::kStatusOK, "Users retrieved successfully",
      [&storage = storage_, ctx = req.ctx](const auto& write) { storage.VisitUsers(ctx, kListBatch, write); });
}

void Server::HandleGetUser(Request& req, Response& res) {
  const std::string pin = requirePathValue(req, res, "pin", kPINRequired);
  // Empty means the 400 is already written.
  if (pin.empty()) return;
  // No separate existence check is made: the one lookup supplies both the record and the decision
  // that it is missing.
  RespondWithFound(res, storage_.GetUser(req.ctx, pin), "User retrieved successfully", kUserNotFound);
}

void Server::HandleCreateUser(Request& req, Response& res) {
  model::User user;
  if (!readBody(req, res, user)) return;
  // Tested ahead of the field rules so that a missing PIN or name gets this message and not one
  // about a single field.
  if (user.PIN.empty() || user.Name.empty()) {
    RespondWithError(res, http::kStatusBadRequest, response::kInvalidRequest, "PIN and name are required");
    return;
  }
  if (!fieldsAccepted(res, checkUserFields(user))) return;
  // AddOrUpdateUser would overwrite an existing record, so this lookup is what keeps a create from
  // replacing a stored user.
  if (storage_.GetUser(req.ctx, user.PIN)) {
    RespondWithError(res, http::kStatusConflict, response::kConflict, "User with this PIN already exists");
    return;
  }
  // The write comes before any queueing: when the store refuses the user, the handler stops here
  // and no terminal is sent a user that was not stored.
  if (!stored(res, storage_.AddOrUpdateUser(req.ctx, user), "Failed to create user")) return;
  if (switchOn(req, "createOnDevices")) {
    // The outcome of queueing goes only to the log; the 201 below is sent either way.
    logQueueOutcome(logger_, userService_->QueueCreateUserCommand(req.ctx, user, targetDevices(req)),
                    "Failed to queue user creation on devices", "User creation queued to devices",
                    [&](Event& e) { e.Str("pin", user.PIN); });
  }
  RespondWithObject(res, http::kStatusCreated, "User created successfully", {{"pin", user.PIN}});
}

void Server::HandleUpdateUser(Request& req, Response& res) {
  // Existence is settled before the body is read, so an unknown PIN is answered 404 even when the
  // body is unreadable.
  const std::string pin = requireStoredPIN(storage_, req, res);
  if (pin.empty()) return;
  model::User user;
  if (!readBody(req, res, user)) return;
  // Only the name is demanded of the body, since the PIN comes from the path.
  if (user.Name.empty()) {
    RespondWithError(res, http::kStatusBadRequest, response::kInvalidRequest, "Name is required");
    return;
  }
  // The path decides which user is changed: a request to /api/users/7 whose body carries PIN 9
  // updates user 7. This has to precede checkUserFields, which would otherwise judge the body's
  // PIN, and the write, which would otherwise store under it.
  user.PIN = pin;
  if (!fieldsAccepted(res, checkUserFields(user))) return;
  if (!stored(res, storage_.AddOrUpdateUser(req.ctx, user), "Failed to update user")) return;
  if (switchOn(req, "updateDevices")) {
    logQueueOutcome(logger_, userService_->QueueUpdateUserCommand(req.ctx, user, targetDevices(req)),
                    "Failed to queue user update to devices", "User update queued to devices",
                    [&](Event& e) { e.Str("pin", pin); });
  }
  RespondWithObject(res, http::kStatusOK, "User updated successfully", {{"pin", pin}});
}

void Server::HandleDeleteUser(Request& req, Response& res) {
  // An unknown PIN ends in 404 here, before any deletion is queued to a terminal.
  const std::string pin = requireStoredPIN(storage_, req, res);
  if (pin.empty()) return;
  // The terminals are told before the store changes.
  if (switchOn(req, "deleteFromDevices")) {
    logQueueOutcome(logger_, userService_->QueueDeleteUserCommand(req.ctx, pin, targetDevices(req)),
                    "Failed to queue user deletion from devices", "User deletion queued to devices",
                    [&](Event& e) { e.Str("pin", pin); });
  }
  // The user existed a moment ago, so a delete that removes nothing, for example because another
  // request got there first, is answered 500 by deleted and not 404.
  if (!deleted(res, storage_.DeleteUser(req.ctx, pin), "Failed to delete user")) return;
  RespondWithObject(res, http::kStatusOK, "User deleted successfully", {{"pin", pin}});
}

void Server::HandleGetUserFingerprints(Request& req, Response& res) {
  // Not const, unlike in the other handlers, so that the text can be moved into the callback
  // below, which then owns its PIN.
  std::string pin = requireStoredPIN(storage_, req, res);
  if (pin.empty()) return;
  response::RespondWithListStream<model::Fingerprint>(
      res, http::kStatusOK, "Fingerprints retrieved successfully",
      [&storage = storage_, ctx = req.ctx, pin = std::move(pin)](const auto& write) {
        storage.VisitUserFingerprints(ctx, pin, kListBatch, write);
      });
}

void Server::HandleGetFingerprint(Request& req, Response& res) {
  // The user is not looked up on its own: an unknown PIN and a finger without a stored print both
  // end in the same fingerprint 404.
  const auto finger = requireFinger(req, res);
  if (!finger) return;
  // These names refer into finger, which must stay alive as long as they are used.
  const auto& [pin, fingerID] = *finger;
  RespondWithFound(res, storage_.GetFingerprint(req.ctx, pin, fingerID), "Fingerprint retrieved successfully",
                   kFingerprintNotFound);
}

void Server::HandleDeleteFingerprint(Request& req, Response& res) {
  const auto finger = requireFinger(req, res);
  if (!finger) return;
  const auto& [pin, fingerID] = *finger;
  // Checked before queueing, so that no terminal receives a deletion for a print the store does
  // not hold.
  if (!storage_.GetFingerprint(req.ctx, pin, fingerID)) {
    RespondWithError(res, http::kStatusNotFound, response::kNotFound, kFingerprintNotFound);
    return;
  }
  if (switchOn(req, "deleteFromDevices")) {
    // The log callback captures pin and fingerID through initialisers because they are structured
    // bindings, which a C++17 lambda cannot capture directly.
    logQueueOutcome(logger_,
                    userService_->QueueDeleteFingerprintCommand(req.ctx, pin, fingerID, targetDevices(req)),
                    "Failed to queue fingerprint deletion from devices", "Fingerprint deletion queued to devices",
                    [&pin = pin, fingerID = fingerID](Event& e) { e.Str("pin", pin).Int("fingerId", fingerID); });
  }
  if (!deleted(res, storage_.DeleteFingerprint(req.ctx, pin, fingerID), "Failed to delete fingerprint")) return;
  // The finger ID is answered as the parsed number, not as the text of the path.
  RespondWithObject(res, http::kStatusOK, "Fingerprint deleted successfully", {{"fingerId", fingerID}, {"pin", pin}});
}

}  // namespace app::api::handlers
