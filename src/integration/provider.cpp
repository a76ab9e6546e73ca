/*
 * Creates the provider from its configuration section in a fixed order: decode the custom
 * settings, validate them, create the client, then wrap it in the manager. The first failing step
 * ends the chain. Decoding and validation failures become configuration errors, a client failure
 * an internal error, and the manager's error is passed on as it is.
 */
#include "integration/provider.h"

#include <utility>

#include "app/config/custom_config.h"
#include "app/integration/errors.h"
#include "app/integration/registry.h"
#include "integration/config.h"
#include "integration/manager.h"

namespace hrprovider {

platform::Result<std::shared_ptr<app::integration::IntegrationManager>> NewBriscaProviderFactory(
    const app::config::IntegrationConfig* cfg, platform::log::Logger logger) {
  using namespace app::integration;
  ProviderConfig providerCfg;
  // Stands in for a null section, so the parser gets a valid reference. Settings left untouched
  // have an empty mode, which Validate refuses.
  const app::config::IntegrationConfig noSection;
  platform::Error err = app::config::ParseCustomConfig(
      cfg != nullptr ? *cfg : noSection,
      [&providerCfg](const boost::json::value& json) { return DecodeProviderConfig(json, providerCfg); });
  if (err) return NewConfigurationError("failed to parse Brisca provider custom config", err);

  if (err = providerCfg.Validate(); err) {
    return NewConfigurationError("Brisca provider configuration validation failed", err);
  }

  auto client = calvix::NewClient(providerCfg.Client, logger);
  if (!client) return NewInternalError("failed to initialize low-level calvix client", client.error());

  // Comes after NewClient, which reads providerCfg.Client, because the settings are moved away
  // here. cfg may still be null; the manager then counts as disabled.
  auto manager = NewBriscaIntegrationManager(cfg, std::move(providerCfg), std::move(logger), std::move(client).value());
  if (!manager) return manager.error();
  return std::shared_ptr<IntegrationManager>(std::move(manager).value());
}

// The factory is registered only when this runs, not by a static initialiser here, so call it
// before the registry is asked for kProviderType.
void RegisterProvider() { app::integration::RegisterIntegrationProvider(kProviderType, NewBriscaProviderFactory); }

}  // namespace hrprovider
