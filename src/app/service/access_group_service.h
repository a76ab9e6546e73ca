#pragma once
// The access-group service. It has no operations yet: access groups are only stored (by
// the integration), never sent to terminals. It is built like the other services so that
// the REST layer holds a complete set.
//
// Thread-safety: stateless. The store and the facade must outlive the service.
#include <memory>

#include "app/storage/manager.h"
#include "orvex/server.h"
#include "platform/log/logger.h"

namespace app::service {

class AccessGroupService {
 public:
  AccessGroupService(storage::Manager& storage, orvex::Server& orvexServer, platform::log::Logger logger);

 private:
  platform::log::Logger logger_;
  [[maybe_unused]] storage::Manager& storage_;
  [[maybe_unused]] orvex::Server& orvexServer_;
};

std::shared_ptr<AccessGroupService> NewAccessGroupService(storage::Manager& storage, orvex::Server& orvexServer,
                                                          platform::log::Logger logger);

}  // namespace app::service
