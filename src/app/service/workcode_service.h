#pragma once
// Workcode commands sent to a set of the tenant's terminals, chosen and queued as by the
// user service (see user_service.h): the listed connected devices, or every connected one
// for an empty list; failures on single devices are logged and skipped; an error only when
// no device could be chosen or none took the command ("failed to queue <operation>
// command to any devices").
//
// Thread-safety: stateless; every member may be called from any number of threads at
// once. The store and the facade must outlive the service.
#include <memory>
#include <string>
#include <vector>

#include "app/storage/manager.h"
#include "orvex/server.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/log/logger.h"

namespace app::service {

class WorkcodeService {
 public:
  WorkcodeService(storage::Manager& storage, orvex::Server& orvexServer, platform::log::Logger logger);

  // "DATA UPDATE WORKCODE" with PIN (the code), Name, and Description when not empty.
  platform::Result<std::vector<std::string>> QueueUpdateWorkcodeCommand(
      const platform::Context& ctx, const std::string& code, const std::string& name, const std::string& description,
      const std::vector<std::string>& deviceSerialNumbers) const;
  // "DATA DELETE WORKCODE" with PIN (the code).
  platform::Result<std::vector<std::string>> QueueDeleteWorkcodeCommand(
      const platform::Context& ctx, const std::string& code, const std::vector<std::string>& deviceSerialNumbers) const;

 private:
  platform::log::Logger logger_;
  storage::Manager& storage_;
  orvex::Server& orvexServer_;
};

std::shared_ptr<WorkcodeService> NewWorkcodeService(storage::Manager& storage, orvex::Server& orvexServer,
                                                    platform::log::Logger logger);

}  // namespace app::service
