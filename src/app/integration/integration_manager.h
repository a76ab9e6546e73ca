#pragma once
// The provider interface of the integration with an outside HR system. A provider reads
// users, workcodes and access groups of the tenant named by the request context (its host
// name entry) and takes the punches of each upload.
// The providers: Manager (manager.h) is the no-op provider that stands in when no provider
// type is configured or the configured one cannot be created; the HR provider is
// hrprovider::BriscaIntegrationManager (src/integration). Provider types are registered by
// name in registry.h.
// Thread-safety: called from device requests, REST requests and scheduler jobs at once;
// providers guard their own state.
#include <map>
#include <string>
#include <vector>

#include "model/records.h"
#include "platform/base/context.h"
#include "platform/base/result.h"

namespace app::integration {

class IntegrationManager {
 public:
  virtual ~IntegrationManager() = default;

  // Access groups of the context's tenant: group identifier -> group name.
  virtual platform::Result<std::map<std::string, std::string>> GetAccessGroups(const platform::Context& ctx) = 0;
  // A provider's own upload stamp of a device's table (deviceSN, table); nothing in this
  // server calls it. A provider that keeps no stamps (the no-op provider, the HR
  // provider) answers the empty text.
  virtual std::string GetStamp(const std::string& /*deviceSN*/, const std::string& /*table*/) { return {}; }
  virtual platform::Result<std::vector<model::User>> GetUsers(const platform::Context& ctx) = 0;
  virtual platform::Result<std::vector<model::Workcode>> GetWorkcodes(const platform::Context& ctx) = 0;
  // Whether the provider is active; callers skip pushes and the stop call when false.
  virtual bool IsEnabled() const = 0;
  // Forwards the punches of one upload of one device. A failure that carries a
  // model::UnregisteredPunches node names the punches not registered; any other failure
  // means none of them is known to be.
  virtual platform::Error PushLogs(const platform::Context& ctx, const std::string& deviceSN,
                                   const std::vector<model::AttendanceRecord>& records) = 0;
  // Records a provider's own upload stamp (deviceSN, table, stamp); nothing in this server
  // calls it. A provider that keeps no stamps accepts it and does nothing.
  virtual platform::Error SetStamp(const std::string& /*deviceSN*/, const std::string& /*table*/,
                                   const std::string& /*stamp*/) {
    return {};
  }
  // Releases the provider's resources.
  virtual void Stop() = 0;
};

}  // namespace app::integration
