/*
 * Builds the access-group service from its three collaborators: the logger is taken by value and
 * moved into the object, while the store and the facade are kept only as references and are not
 * owned.
 */
#include "app/service/access_group_service.h"

#include <utility>

namespace app::service {

AccessGroupService::AccessGroupService(storage::Manager& storage, orvex::Server& orvexServer,
                                       platform::log::Logger logger)
    : logger_(std::move(logger)), storage_(storage), orvexServer_(orvexServer) {}

std::shared_ptr<AccessGroupService> NewAccessGroupService(storage::Manager& storage, orvex::Server& orvexServer,
                                                          platform::log::Logger logger) {
  return std::make_shared<AccessGroupService>(storage, orvexServer, std::move(logger));
}

}  // namespace app::service
