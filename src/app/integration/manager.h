#pragma once
// The no-op provider: stands in when the integration is enabled but no provider type is
// configured, or the configured one could not be created. It answers every read with an
// empty (never absent) result, accepts every push and does nothing, logging each call at
// debug level.
//
// It reads the configuration once, at construction (only whether it is enabled), and
// keeps no pointer to it.
//
// Thread-safety: holds no state that changes; every member may be called from any thread.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/config/config.h"
#include "app/integration/integration_manager.h"
#include "platform/log/logger.h"

namespace app::integration {

class Manager final : public IntegrationManager {
 public:
  Manager(const config::IntegrationConfig* cfg, platform::log::Logger logger);

  platform::Result<std::map<std::string, std::string>> GetAccessGroups(const platform::Context& ctx) override;
  platform::Result<std::vector<model::User>> GetUsers(const platform::Context& ctx) override;
  platform::Result<std::vector<model::Workcode>> GetWorkcodes(const platform::Context& ctx) override;
  // True when a configuration was given and it is enabled.
  bool IsEnabled() const override;
  platform::Error PushLogs(const platform::Context& ctx, const std::string& deviceSN,
                           const std::vector<model::AttendanceRecord>& records) override;
  void Stop() override;

 private:
  bool enabled_;
  platform::log::Logger logger_;
};

// Warns that the no-op provider is in use and, when cfg is enabled, that the scheduled
// tasks will not run. cfg may be null.
std::shared_ptr<Manager> NewManager(const config::IntegrationConfig* cfg, platform::log::Logger logger);

}  // namespace app::integration
