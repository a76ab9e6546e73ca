#pragma once
// The HR provider's entry points for the integration framework: its Provider function
// and its registration under the provider type "brisca_v1".
//
// Product names: orvex is the push endpoint and the device server facade that terminals
// talk to; calvix is the client of the outside HR system (calvix::Client); brisca
// ("brisca_v1") is that HR system's provider type, the one this package registers.
//
// Thread-safety: NewBriscaProviderFactory may be called from any thread; RegisterProvider
// is called once, by main, before the command line runs.
#include <memory>

#include "app/config/config.h"
#include "app/integration/integration_manager.h"
#include "platform/base/result.h"
#include "platform/log/logger.h"

namespace hrprovider {

// The provider type under which RegisterProvider registers this provider.
inline constexpr const char* kProviderType = "brisca_v1";

// Builds the provider from the integration section (cfg may be null: treated as a
// section without custom settings):
//   1. integration.custom decoded into ProviderConfig; failure: configuration error
//      "failed to parse Brisca provider custom config" wrapping the cause;
//   2. ProviderConfig::Validate; failure: configuration error "Brisca provider
//      configuration validation failed" wrapping the cause;
//   3. the HR client from the client settings (connects nothing); failure: internal
//      error "failed to initialize low-level calvix client" wrapping the cause;
//   4. NewBriscaIntegrationManager.
platform::Result<std::shared_ptr<app::integration::IntegrationManager>> NewBriscaProviderFactory(
    const app::config::IntegrationConfig* cfg, platform::log::Logger logger);

// Registers NewBriscaProviderFactory under "brisca_v1" in the process-wide registry. A
// second call ends the process (see app::integration::RegisterIntegrationProvider).
void RegisterProvider();

}  // namespace hrprovider
