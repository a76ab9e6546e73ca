/*
 * Builds the handlers' shared dependencies and turns the outcome of a store write into either
 * permission to go on or a finished 500 answer. A handler calls stored or deleted right after its
 * write and returns at once on false, because the response is then already written.
 */
#include "app/api/handlers/server.h"

#include <utility>

#include "app/api/response/response.h"

namespace app::api::handlers {

// The services are built from the members, not the parameters: logger has been moved from by then,
// and logger_ is declared before the services and so initialised first.
Server::Server(storage::Manager& storageManager, orvex::Server& orvexServer, platform::log::Logger logger,
               std::shared_ptr<integration::IntegrationManager> integrationMgr,
               std::shared_ptr<auth::AuditTrail> auditTrail)
    : storage_(storageManager),
      orvexServer_(orvexServer),
      logger_(std::move(logger)),
      integration_(std::move(integrationMgr)),
      auditTrail_(std::move(auditTrail)),
      commandService_(service::NewCommandService(storage_, orvexServer_, logger_)),
      userService_(service::NewUserService(storage_, orvexServer_, logger_)),
      workcodeService_(service::NewWorkcodeService(storage_, orvexServer_, logger_)),
      accessGroupService_(service::NewAccessGroupService(storage_, orvexServer_, logger_)) {}

bool Server::stored(Response& res, const platform::Error& err, std::string_view failure) {
  if (!err) return true;
  logger_.Error().Err(err).Msg(failure);
  response::RespondWithError(res, platform::http::kStatusInternalServerError, response::kServerError, failure);
  return false;
}

bool Server::deleted(Response& res, const platform::Result<bool>& result, std::string_view failure) {
  if (result.ok() && *result) return true;
  // An ok result holding false means nothing was removed; it has no error to log but is still
  // answered 500.
  if (!result.ok()) logger_.Error().Err(result.error()).Msg(failure);
  response::RespondWithError(res, platform::http::kStatusInternalServerError, response::kServerError, failure);
  return false;
}

}  // namespace app::api::handlers
