#pragma once
// Sending imported users and workcodes on to the terminals. After an import from the HR
// system (scheduled, or asked for over the REST API) every item is queued as an update to
// every device record of the tenant, connected or not (the services keep the connected
// ones). A failure to queue one item is logged and the others go on.
//
// Thread-safety: stateless functions; the store and the services guard their own state.
#include <vector>

#include "app/service/user_service.h"
#include "app/service/workcode_service.h"
#include "app/storage/manager.h"
#include "model/records.h"
#include "platform/base/context.h"
#include "platform/log/logger.h"

namespace app::integration {

// Queues an update of each user to the devices of the context's tenant (nothing when it has
// none), logging per user a warning "Failed to queue user update to devices" (error, user,
// deviceSNs) or a debug entry "User update queued to devices" (user, commandIDs).
void QueueUserUpdates(const service::UserService& users, storage::Manager& storage,
                      const platform::log::Logger& logger, const platform::Context& ctx,
                      const std::vector<model::User>& items);

// The same for workcodes: "Failed to queue workcode update to devices" (error, code,
// deviceSNs) or "Workcode update queued to devices" (code, commandIDs).
void QueueWorkcodeUpdates(const service::WorkcodeService& workcodes, storage::Manager& storage,
                          const platform::log::Logger& logger, const platform::Context& ctx,
                          const std::vector<model::Workcode>& items);

}  // namespace app::integration
