/*
 * Connects the application's integration interface to the HR client. Each data operation goes
 * through enabledTenant, which checks the enabled flag and then derives a tenant from the host
 * name in the context; only a tenant that passes isValidTenant is handed to the client. The
 * factory function compiles the tenant pattern and takes over the client before the manager
 * exists. Apart from the client, the manager's members are const and set at construction, so
 * operations need no lock here.
 */
#include "integration/manager.h"

#include <re2/re2.h>

#include <string_view>
#include <utility>

#include "app/integration/errors.h"
#include "model/context.h"

namespace hrprovider {
namespace {

using app::integration::NewConfigurationError;

constexpr size_t kMaxTenantLength = 63;  // one DNS label

// Spelled out as ASCII ranges so that the locale has no say, as it would with isalnum. Dots,
// slashes, quotes, spaces and bytes outside ASCII are all refused.
bool isTenantChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isValidTenant(std::string_view tenant) {
  // The empty case needs its own test, since the loop below would accept a text without
  // characters.
  if (tenant.empty() || tenant.size() > kMaxTenantLength) return false;
  for (char c : tenant) {
    if (!isTenantChar(c)) return false;
  }
  return true;
}

}  // namespace

BriscaIntegrationManager::BriscaIntegrationManager(bool enabled, platform::log::Logger logger,
                                                   std::unique_ptr<calvix::Client> calvixClient,
                                                   std::unique_ptr<const re2::RE2> tenantRegex)
    : enabled_(enabled),
      logger_(std::move(logger)),
      calvixClient_(std::move(calvixClient)),
      tenantRegex_(std::move(tenantRegex)) {}

// Defined here, where the RE2 header is included: the class header only declares RE2, and
// unique_ptr needs the complete type to delete it.
BriscaIntegrationManager::~BriscaIntegrationManager() = default;

platform::Result<std::shared_ptr<BriscaIntegrationManager>> NewBriscaIntegrationManager(
    const app::config::IntegrationConfig* baseConfig, ProviderConfig providerCfg, platform::log::Logger logger,
    std::unique_ptr<calvix::Client> calvixClient) {
  std::unique_ptr<const re2::RE2> tenantRegex;
  // In any other mode the pattern is ignored, so even a malformed one does not stop construction.
  if (providerCfg.Mode == "cloud" && !providerCfg.TenantPattern.empty()) {
    // RE2 does not throw on a bad pattern; ok() tells. Quiet keeps RE2 from logging the error
    // itself, as it is returned to the caller instead.
    auto compiled = std::make_unique<const re2::RE2>(providerCfg.TenantPattern, re2::RE2::Quiet);
    if (!compiled->ok()) {
      return NewConfigurationError(fmt::format("invalid tenant_pattern regex '{}'", providerCfg.TenantPattern),
                                   platform::Error::New(compiled->error()));
    }
    tenantRegex = std::move(compiled);
  }
  const bool enabled = baseConfig != nullptr && baseConfig->Enabled;
  // The logger is passed as a copy because it is used again below, while the client and the
  // pattern are moved and belong to the manager from here on.
  auto manager =
      std::make_shared<BriscaIntegrationManager>(enabled, logger, std::move(calvixClient), std::move(tenantRegex));
  logger.Info().Msg("Brisca IntegrationManager (adapter) initialized.");
  return manager;
}

// Takes the first label of the host name as the tenant, then checks it whichever branch produced
// it.
platform::Result<std::string> BriscaIntegrationManager::resolveTenantFromContext(const platform::Context& ctx) const {
  auto [hostname, found] = model::GetHostnameFromContext(ctx);
  if (!found || hostname.empty()) return NewConfigurationError("tenant ID (hostname) not found in context");

  std::string tenant;
  // The general branch would give the same tenant for "local"; only the log entry differs.
  if (hostname == "local") {
    tenant = hostname;
    logger_.Debug().Str("tenant", tenant).Msg("Resolved tenant from context as 'local'");
  } else {
    // For "acme.clock.test" the dot is at 4 and the first 4 characters, "acme", are kept. Without
    // a dot, find returns npos and substr takes the whole name. A leading dot gives an empty
    // tenant, which the check below refuses.
    tenant = hostname.substr(0, hostname.find('.'));
    logger_.Debug().Str("fullHostname", hostname).Str("derivedTenant", tenant).Msg(
        "Resolved tenant (subdomain) from context");
  }
  // A host name such as "localhost:8080" has no dot, so its colon reaches this check and is
  // refused. The {:?} format quotes and escapes the tenant, so control characters do not enter the
  // message raw.
  if (!isValidTenant(tenant)) {
    return NewConfigurationError(
        fmt::format("invalid tenant {:?} derived from hostname: must be 1 to {} ASCII letters, digits, '-' or '_'",
                    tenant, kMaxTenantLength));
  }
  return tenant;
}

// The flag is tested first, so a disabled integration answers with the same error whatever the
// context holds and never reaches the client.
platform::Result<std::string> BriscaIntegrationManager::enabledTenant(const platform::Context& ctx) const {
  if (!IsEnabled()) return NewConfigurationError("Brisca integration is not enabled");
  return resolveTenantFromContext(ctx);
}

platform::Result<std::vector<model::User>> BriscaIntegrationManager::GetUsers(const platform::Context& ctx) {
  auto tenant = enabledTenant(ctx);
  if (!tenant) return tenant.error();
  return calvixClient_->GetUsersFromDB(ctx, *tenant);
}

platform::Result<std::vector<model::Workcode>> BriscaIntegrationManager::GetWorkcodes(const platform::Context& ctx) {
  auto tenant = enabledTenant(ctx);
  if (!tenant) return tenant.error();
  return calvixClient_->GetActiveWorkcodes(ctx, *tenant);
}

platform::Result<std::map<std::string, std::string>> BriscaIntegrationManager::GetAccessGroups(
    const platform::Context& ctx) {
  auto tenant = enabledTenant(ctx);
  if (!tenant) return tenant.error();
  return calvixClient_->GetAccessGroups(ctx, *tenant);
}

// Nothing is pushed when the tenant cannot be resolved; the returned error is then the
// configuration error, otherwise the client's own result.
platform::Error BriscaIntegrationManager::PushLogs(const platform::Context& ctx, const std::string& deviceSN,
                                                   const std::vector<model::AttendanceRecord>& records) {
  auto tenant = enabledTenant(ctx);
  if (!tenant) return tenant.error();
  return calvixClient_->PushAttendanceLogs(ctx, *tenant, deviceSN, records);
}

bool BriscaIntegrationManager::IsEnabled() const { return enabled_; }

// Stop has no return value, so a failed close can only be logged; the closing entry is written in
// either case.
void BriscaIntegrationManager::Stop() {
  if (platform::Error err = calvixClient_->Close()) {
    logger_.Error().Err(err).Msg("Error stopping/closing calvixClient");
  }
  logger_.Info().Msg("Brisca IntegrationManager (adapter) stopped.");
}

}  // namespace hrprovider
