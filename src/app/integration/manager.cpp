#include "app/integration/manager.h"

#include <utility>

namespace app::integration {

// The null test comes first, so a null cfg is never dereferenced and counts as disabled.
Manager::Manager(const config::IntegrationConfig* cfg, platform::log::Logger logger)
    : enabled_(cfg != nullptr && cfg->Enabled), logger_(std::move(logger)) {}

std::shared_ptr<Manager> NewManager(const config::IntegrationConfig* cfg, platform::log::Logger logger) {
  logger.Warn().Msg(
      "Integration is enabled but no specific provider type is configured. Using the No-Op integration provider.");
  if (cfg != nullptr && cfg->Enabled) {
    logger.Warn().Msg("No-Op Provider: Scheduled tasks are configured but will not run.");
  }
  // The logger is moved only here because the warnings above still need it.
  return std::make_shared<Manager>(cfg, std::move(logger));
}

void Manager::Stop() { logger_.Debug().Msg("No-Op Provider: Stop called. No action taken."); }

bool Manager::IsEnabled() const { return enabled_; }

platform::Result<std::vector<model::User>> Manager::GetUsers(const platform::Context&) {
  logger_.Debug().Msg("No-Op Provider: GetUsers called. Returning empty list.");
  // An empty list is a success, not an error, so a scheduled run goes on to the next tenant
  // instead of ending.
  return std::vector<model::User>{};
}

platform::Result<std::vector<model::Workcode>> Manager::GetWorkcodes(const platform::Context&) {
  logger_.Debug().Msg("No-Op Provider: GetWorkcodes called. Returning empty list.");
  return std::vector<model::Workcode>{};
}

platform::Error Manager::PushLogs(const platform::Context&, const std::string& deviceSN,
                                  const std::vector<model::AttendanceRecord>& records) {
  logger_.Debug().Str("deviceSN", deviceSN).Int("count", records.size()).Msg(
      "No-Op Provider: PushLogs called. No action taken.");
  // The default Error means success: a push of 3 records logs count 3 and reports no failure,
  // though none is forwarded.
  return {};
}

platform::Result<std::map<std::string, std::string>> Manager::GetAccessGroups(const platform::Context&) {
  logger_.Debug().Msg("No-Op Provider: GetAccessGroups called. Returning empty map.");
  return std::map<std::string, std::string>{};
}

}  // namespace app::integration
