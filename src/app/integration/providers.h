#pragma once
// The process-wide provider registry and factory.
//
// Registration is explicit. The registry is a function-local static, built on its first
// use, and no provider registers itself from a static initialiser: each provider package
// offers a registration function (the HR provider's RegisterProvider() registers
// "brisca_v1"), and main calls every one of them before it runs the command line. So the
// order in which translation units are initialised never matters, and a provider is
// registered exactly when main says so.
//
// The factory logs on a logger of its own that writes every level as JSON lines to the
// standard error stream, not on the application logger (which does not exist yet when
// the first registrations happen).
//
// Thread-safety: both functions may be called from any thread. One process-wide lock
// serialises registration (exclusive) against creation (shared), so a creation never
// sees a half-made registration; CreateIntegration holds it shared while the provider's
// constructor runs.
#include <memory>
#include <string>

#include "app/config/config.h"
#include "app/integration/integration_manager.h"
#include "app/integration/registry.h"
#include "platform/base/result.h"
#include "platform/log/logger.h"

namespace app::integration {

// Registers provider under name. A registration that cannot be accepted is a programming
// error caught at start-up: it writes "integration: Register provider is nil" (empty
// provider) or "integration: " followed by the registry's error text (a name registered
// twice: "integration: provider <name> already registered") to the standard error stream
// and ends the process with exit status 2.
void RegisterIntegrationProvider(const std::string& name, Provider provider);

// Creates an instance of the provider registered under name (Factory::Create of the
// process-wide factory).
platform::Result<std::shared_ptr<IntegrationManager>> CreateIntegration(const std::string& name,
                                                                        const config::IntegrationConfig* cfg,
                                                                        const platform::log::Logger& logger);

}  // namespace app::integration
