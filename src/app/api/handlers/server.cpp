#include "app/api/handlers/server.h"

#include <utility>

namespace app::api::handlers {

Server::Server(storage::Manager& storageManager, orvex::Server& orvexServer, platform::log::Logger logger,
               std::shared_ptr<integration::IntegrationManager> integrationMgr)
    : storage_(storageManager),
      orvexServer_(orvexServer),
      logger_(std::move(logger)),
      integration_(std::move(integrationMgr)),
      commandService_(service::NewCommandService(storage_, orvexServer_, logger_)),
      userService_(service::NewUserService(storage_, orvexServer_, logger_)),
      workcodeService_(service::NewWorkcodeService(storage_, orvexServer_, logger_)),
      accessGroupService_(service::NewAccessGroupService(storage_, orvexServer_, logger_)) {}

}  // namespace app::api::handlers
