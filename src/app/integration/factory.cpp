/*
 * Turns a provider name into a running instance: the registry supplies the callable, the callable
 * builds the instance, and the outcome is logged before it goes back to the caller.
 */
#include "app/integration/factory.h"

#include <utility>

#include "app/integration/errors.h"

namespace app::integration {

Factory::Factory(const Registry& registry, platform::log::Logger logger)
    : registry_(registry), logger_(std::move(logger)) {}

platform::Result<std::shared_ptr<IntegrationManager>> Factory::Create(const std::string& name,
                                                                      const config::IntegrationConfig* cfg,
                                                                      const platform::log::Logger& logger) const {
  auto provider = registry_.Get(name);
  if (!provider.ok()) return provider.error();

  // The registry refuses empty callables, so a successful lookup can be called here without
  // testing it again.
  auto instance = (*provider)(cfg, logger);
  if (!instance.ok()) {
    logger_.Error().Err(instance.error()).Str("provider", name).Msg("Failed to create integration instance");
    return NewInternalError("failed to create integration instance", instance.error());
  }
  logger_.Info().Str("provider", name).Msg("Created integration instance");
  return instance;
}

}  // namespace app::integration
