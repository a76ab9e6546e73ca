#pragma once
// Provider types by name, and the creation of the one provider instance the application
// runs with.
//
// A Provider builds one IntegrationManager from the integration section of the
// configuration and the application logger. A Registry maps provider type names
// ("brisca_v1", ...) to their Provider; a Factory creates instances from a Registry and
// logs each outcome on a logger of its own.
//
// The process has one registry and one factory, reached through RegisterIntegrationProvider
// and CreateIntegration. Registration is explicit: the registry is a function-local static,
// built on its first use, and no provider registers itself from a static initialiser; each
// provider package offers a registration function (the HR provider's RegisterProvider()
// registers "brisca_v1"), and main calls every one of them before it runs the command line.
// So the order in which translation units are initialised never matters, and a provider is
// registered exactly when main says so. The process-wide factory logs every level as JSON
// lines to the standard error stream, not on the application logger (which does not exist
// yet when the first registrations happen).
//
// Thread-safety: Register and Get may be called from any thread; Register takes the
// registry's lock exclusively for the whole call, Get shares it. Create holds no lock of its
// own while the provider runs (the registry's lock only during the lookup). One process-wide
// lock serialises RegisterIntegrationProvider (exclusive) against CreateIntegration
// (shared), so a creation never sees a half-made registration; CreateIntegration holds it
// shared while the provider's constructor runs.
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "app/config/config.h"
#include "app/integration/integration_manager.h"
#include "platform/base/error.h"
#include "platform/base/result.h"
#include "platform/log/logger.h"

namespace app::integration {

// Builds a provider instance. The configuration pointer may be null.
using Provider = std::function<platform::Result<std::shared_ptr<IntegrationManager>>(
    const config::IntegrationConfig* cfg, platform::log::Logger logger)>;

class Registry {
 public:
  Registry() = default;
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Stores provider under name (any name, the empty one included). Validation errors:
  // "provider is nil" for an empty provider, "provider <name> already registered" for a
  // name already present (the first registration stays).
  platform::Error Register(const std::string& name, Provider provider);
  // The provider of name, or the not-found error "provider <name> not found".
  platform::Result<Provider> Get(const std::string& name) const;

 private:
  mutable std::shared_mutex mu_;
  std::unordered_map<std::string, Provider> providers_;  // guarded by mu_
};

class Factory {
 public:
  // registry must outlive the factory.
  Factory(const Registry& registry, platform::log::Logger logger);

  // Creates an instance of the provider registered under name:
  //   - a name that is not registered: the registry's not-found error, unchanged, and
  //     nothing logged;
  //   - a provider that fails: error "Failed to create integration instance" (fields
  //     "error", "provider") on the factory's logger, and the internal error "failed to
  //     create integration instance" wrapping the provider's error;
  //   - otherwise: info "Created integration instance" (field "provider") and the instance
  //     as the provider returned it.
  // The provider receives cfg and logger (the application logger), not the factory's.
  platform::Result<std::shared_ptr<IntegrationManager>> Create(const std::string& name,
                                                               const config::IntegrationConfig* cfg,
                                                               const platform::log::Logger& logger) const;

 private:
  const Registry& registry_;
  platform::log::Logger logger_;
};

// Registers provider under name in the process-wide registry. A registration that cannot be
// accepted is a programming error caught at start-up: it writes "integration: Register
// provider is nil" (empty provider) or "integration: " followed by the registry's error text
// (a name registered twice: "integration: provider <name> already registered") to the
// standard error stream and ends the process with exit status 2.
void RegisterIntegrationProvider(const std::string& name, Provider provider);

// Creates an instance of the provider registered under name (Factory::Create of the
// process-wide factory).
platform::Result<std::shared_ptr<IntegrationManager>> CreateIntegration(const std::string& name,
                                                                        const config::IntegrationConfig* cfg,
                                                                        const platform::log::Logger& logger);

}  // namespace app::integration
