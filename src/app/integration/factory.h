#pragma once
// Creates provider instances from a Registry, logging each outcome on its own logger.
//
// Create(name, cfg, logger):
//   - a name that is not registered: the registry's not-found error, unchanged, and
//     nothing logged;
//   - a provider that fails: error "Failed to create integration instance" (fields
//     "error", "provider") on the factory's logger, and the internal error "failed to
//     create integration instance" wrapping the provider's error;
//   - otherwise: info "Created integration instance" (field "provider") and the instance
//     as the provider returned it.
// The provider receives cfg and logger (the application logger), not the factory's.
//
// Thread-safety: Create may be called from any thread; it holds no lock of its own while
// the provider runs (the registry's lock only during the lookup).
#include <memory>
#include <string>

#include "app/config/config.h"
#include "app/integration/integration_manager.h"
#include "app/integration/registry.h"
#include "platform/base/result.h"
#include "platform/log/logger.h"

namespace app::integration {

class Factory {
 public:
  // registry must outlive the factory.
  Factory(const Registry& registry, platform::log::Logger logger);

  platform::Result<std::shared_ptr<IntegrationManager>> Create(const std::string& name,
                                                               const config::IntegrationConfig* cfg,
                                                               const platform::log::Logger& logger) const;

 private:
  const Registry& registry_;
  platform::log::Logger logger_;
};

}  // namespace app::integration
