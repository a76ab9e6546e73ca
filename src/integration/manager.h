#pragma once
// The HR provider: an IntegrationManager on top of the HR system client (calvix::Client).
//
// Every operation first checks that the integration is enabled ("Brisca integration is
// not enabled", a configuration error), then derives the tenant from the request's host
// name (resolveTenantFromContext) and hands the call to the client; the client's result,
// error included, is returned unchanged.
//
// Thread-safety: read-only after construction apart from the client, which guards its own
// state; every member may be called from device requests, REST requests and scheduler
// jobs at once. Stop may run while operations are in flight (the client reopens what it
// needs afterwards).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/config/config.h"
#include "app/integration/integration_manager.h"
#include "calvix/client.h"
#include "integration/config.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/log/logger.h"

namespace re2 {
class RE2;
}

namespace hrprovider {

class BriscaIntegrationManager final : public app::integration::IntegrationManager {
 public:
  // Use NewBriscaIntegrationManager.
  BriscaIntegrationManager(bool enabled, platform::log::Logger logger, std::unique_ptr<calvix::Client> calvixClient,
                           std::unique_ptr<const re2::RE2> tenantRegex);
  ~BriscaIntegrationManager() override;

  platform::Result<std::map<std::string, std::string>> GetAccessGroups(const platform::Context& ctx) override;
  platform::Result<std::vector<model::User>> GetUsers(const platform::Context& ctx) override;
  platform::Result<std::vector<model::Workcode>> GetWorkcodes(const platform::Context& ctx) override;
  // True when the integration section was given and is enabled.
  bool IsEnabled() const override;
  platform::Error PushLogs(const platform::Context& ctx, const std::string& deviceSN,
                           const std::vector<model::AttendanceRecord>& records) override;
  // Closes the client's database pools (logging a failure), then logs that it stopped.
  void Stop() override;

  // The tenant of the request: the host name the context carries cut before its first
  // dot, or "local" for the host name "local" (debug-logged either way). Configuration
  // errors: "tenant ID (hostname) not found in context" when the context has no host
  // name or an empty one; a tenant that is not 1 to 63 ASCII letters, digits, '-' or '_'
  // is rejected with an error naming it (escaped), so nothing else ever reaches a
  // database name or an activity URL. Mode, default tenant and tenant pattern take no
  // part in it.
  platform::Result<std::string> resolveTenantFromContext(const platform::Context& ctx) const;

 private:
  // The "not enabled" error, or the resolved tenant.
  platform::Result<std::string> enabledTenant(const platform::Context& ctx) const;

  const bool enabled_;  // the integration section's `enabled`, read at construction
  const platform::log::Logger logger_;
  const std::unique_ptr<calvix::Client> calvixClient_;
  // The compiled tenant_pattern ("cloud" mode with a pattern), otherwise null. Checked
  // at construction so a bad pattern fails early; tenant resolution does not consult it.
  const std::unique_ptr<const re2::RE2> tenantRegex_;
};

// Builds the provider over client. In "cloud" mode a non-empty tenant_pattern is compiled
// (RE2 syntax); one that does not compile fails with the configuration error "invalid
// tenant_pattern regex '<pattern>'" wrapping the compiler's message. Logs info "Brisca
// IntegrationManager (adapter) initialized.". baseConfig may be null (never enabled); it
// is read here only and need not outlive the call. calvixClient must not be null.
platform::Result<std::shared_ptr<BriscaIntegrationManager>> NewBriscaIntegrationManager(
    const app::config::IntegrationConfig* baseConfig, ProviderConfig providerCfg, platform::log::Logger logger,
    std::unique_ptr<calvix::Client> calvixClient);

}  // namespace hrprovider
