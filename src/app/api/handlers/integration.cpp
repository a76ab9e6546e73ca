// The integration endpoints: what the provider offers for the request's tenant, and its
// import into the tenant's store (users and workcodes also queued to every terminal of
// the tenant). Routed only when an integration manager exists.
#include <boost/json/value.hpp>

#include <map>
#include <string>
#include <vector>

#include "app/api/handlers/server.h"
#include "app/api/response/response.h"
#include "app/integration/device_updates.h"
#include "platform/json/object_reader.h"

namespace app::api::handlers {

namespace http = platform::http;
using response::RespondWithError;
using response::RespondWithJSON;
using response::SuccessResponse;
using AccessGroups = std::map<std::string, std::string>;

namespace {

// The body of the synchronisation endpoints. Options are accepted and not used.
struct IntegrationSyncRequest {
  std::string Direction;
  boost::json::value Options;
};

platform::Error readSyncRequest(std::string_view body, IntegrationSyncRequest& request) {
  platform::json::ObjectReader reader("IntegrationSyncRequest");
  reader.Text("direction", request.Direction).Any("options", request.Options);
  if (platform::Error err = reader.ReadBody(body); !err.ok()) return err;
  if (!request.Options.is_null() && !request.Options.is_object()) {
    return platform::Error::New("IntegrationSyncRequest.options: not an object");
  }
  return {};
}

// Reads the body of a synchronisation request and answers every direction but "import"
// (compared exactly); true when the import is to go ahead.
bool acceptImport(const Request& req, Response& res) {
  IntegrationSyncRequest request;
  if (!readSyncRequest(req.body, request).ok()) {
    RespondWithError(res, http::kStatusBadRequest, response::kInvalidRequest, "Invalid request body");
    return false;
  }
  if (request.Direction == "import") return true;
  if (request.Direction == "both") {
    RespondWithError(res, http::kStatusNotImplemented, response::kNotImplemented,
                     "Bidirectional sync is not implemented yet");
  } else if (request.Direction == "export") {
    RespondWithError(res, http::kStatusNotImplemented, response::kNotImplemented,
                     "Export direction is not implemented yet");
  } else {
    RespondWithError(res, http::kStatusBadRequest, response::kInvalidRequest, "Invalid direction");
  }
  return false;
}

// The provider's failure: 500 with its error's text after failurePrefix.
void respondProviderError(Response& res, std::string_view failurePrefix, const platform::Error& err) {
  RespondWithError(res, http::kStatusInternalServerError, response::kServerError,
                   std::string(failurePrefix) + err.Text());
}

// A read endpoint's answer: the provider's items, or its error after failurePrefix.
template <class Items>
void respondProviderRead(Response& res, platform::Result<Items> items, std::string message,
                         std::string_view failurePrefix) {
  if (!items.ok()) {
    respondProviderError(res, failurePrefix, items.error());
    return;
  }
  RespondWithJSON(res, http::kStatusOK, SuccessResponse<Items>{true, std::move(message), std::move(*items)});
}

// The steps every import shares: the request's direction, the provider's items, storing
// them (store(items); its error is answered 500 after failurePrefix and nothing is sent),
// then send(items). Answers with the count.
template <class Fetch, class Store, class Send>
void importItems(const Request& req, Response& res, Fetch&& fetch, std::string_view failurePrefix,
                 std::string message, Store&& store, Send&& send) {
  if (!acceptImport(req, res)) return;
  auto items = fetch();
  if (!items.ok()) {
    respondProviderError(res, failurePrefix, items.error());
    return;
  }
  if (platform::Error err = store(*items)) {
    respondProviderError(res, failurePrefix, err);
    return;
  }
  send(*items);
  response::RespondWithObject(res, http::kStatusOK, std::move(message),
                              {{"count", static_cast<int64_t>(items->size())}});
}

}  // namespace

void Server::HandleIntegrationGetUsers(Request& req, Response& res) {
  respondProviderRead(res, integration_->GetUsers(req.ctx), "Users retrieved successfully", "Failed to get users: ");
}

void Server::HandleIntegrationGetWorkcodes(Request& req, Response& res) {
  respondProviderRead(res, integration_->GetWorkcodes(req.ctx), "Workcodes retrieved successfully",
                      "Failed to get workcodes: ");
}

void Server::HandleIntegrationGetAccessGroups(Request& req, Response& res) {
  respondProviderRead(res, integration_->GetAccessGroups(req.ctx), "Access groups retrieved successfully",
                      "Failed to get access groups: ");
}

void Server::HandleIntegrationSyncUsers(Request& req, Response& res) {
  importItems(
      req, res, [&] { return integration_->GetUsers(req.ctx); }, "Failed to import users: ",
      "Users imported successfully",
      [&](const std::vector<model::User>& users) { return storage_.AddOrUpdateUsers(req.ctx, users); },
      [&](const std::vector<model::User>& users) {
        integration::QueueUserUpdates(*userService_, storage_, logger_, req.ctx, users);
      });
}

void Server::HandleIntegrationSyncWorkcodes(Request& req, Response& res) {
  importItems(
      req, res, [&] { return integration_->GetWorkcodes(req.ctx); }, "Failed to import workcodes: ",
      "Workcodes imported successfully",
      [&](const std::vector<model::Workcode>& workcodes) {
        for (const model::Workcode& w : workcodes) {
          if (platform::Error err = storage_.AddOrUpdateWorkcode(req.ctx, w.Code, w.Name, w.Description)) return err;
        }
        return platform::Error();
      },
      [&](const std::vector<model::Workcode>& workcodes) {
        integration::QueueWorkcodeUpdates(*workcodeService_, storage_, logger_, req.ctx, workcodes);
      });
}

void Server::HandleIntegrationSyncAccessGroups(Request& req, Response& res) {
  importItems(
      req, res, [&] { return integration_->GetAccessGroups(req.ctx); }, "Failed to import access groups: ",
      "Access groups imported successfully",
      [&](const AccessGroups& groups) {
        for (const auto& [id, name] : groups) {
          if (platform::Error err = storage_.AddOrUpdateAccessGroup(req.ctx, id, name)) return err;
        }
        return platform::Error();
      },
      [](const AccessGroups&) {});  // access groups are not sent to terminals
}

}  // namespace app::api::handlers
