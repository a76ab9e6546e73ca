/*
 * Keeps the name-to-provider map and runs the providers found in it, both as classes and through
 * one process-wide pair. Registration goes through the global lock and then the registry's own;
 * creation takes the global lock shared, copies the callable out of the map and calls it. A name
 * must be registered before it can be created, and a refused global registration ends the process.
 */
#include "app/integration/registry.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <utility>

#include "app/integration/errors.h"

namespace app::integration {

platform::Error Registry::Register(const std::string& name, Provider provider) {
  // Held across both the duplicate check and the insertion, so two threads registering the same
  // name cannot both pass the check.
  std::unique_lock lock(mu_);
  if (!provider) return NewValidationError("provider is nil");
  if (providers_.contains(name)) return NewValidationError(fmt::format("provider {} already registered", name));
  providers_.emplace(name, std::move(provider));
  return {};
}

platform::Result<Provider> Registry::Get(const std::string& name) const {
  std::shared_lock lock(mu_);
  auto it = providers_.find(name);
  if (it == providers_.end()) return NewNotFoundError(fmt::format("provider {} not found", name));
  // Returns a copy made under the lock, so the caller can run the provider after the lock is
  // released.
  return it->second;
}

Factory::Factory(const Registry& registry, platform::log::Logger logger)
    : registry_(registry), logger_(std::move(logger)) {}

platform::Result<std::shared_ptr<IntegrationManager>> Factory::Create(const std::string& name,
                                                                      const config::IntegrationConfig* cfg,
                                                                      const platform::log::Logger& logger) const {
  auto provider = registry_.Get(name);
  if (!provider.ok()) return provider.error();

  auto instance = (*provider)(cfg, logger);
  if (!instance.ok()) {
    logger_.Error().Err(instance.error()).Str("provider", name).Msg("Failed to create integration instance");
    return NewInternalError("failed to create integration instance", instance.error());
  }
  logger_.Info().Str("provider", name).Msg("Created integration instance");
  return instance;
}

namespace {

// The factory keeps a reference to the registry, so registry must stay declared before it.
struct Global {
  Registry registry;
  Factory factory{registry, platform::log::NewStderrJSONLogger(platform::log::Level::kTrace)};
  std::shared_mutex mu;  // registration (exclusive) against creation (shared)
};

Global& global() {
  static Global* g = new Global();  // never destroyed: providers may be created until the very end
  return *g;
}

// Ends the process at once: the registration lock is held, and nothing else has started.
[[noreturn]] void abortRegistration(std::string_view message) {
  // The precision bounds the print because a string_view need not end in a null character.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // _Exit runs no destructors or exit handlers, so the flush has to come before it.
  std::_Exit(2);
}

}  // namespace

void RegisterIntegrationProvider(const std::string& name, Provider provider) {
  Global& g = global();
  std::unique_lock lock(g.mu);
  if (!provider) abortRegistration("integration: Register provider is nil");
  if (platform::Error err = g.registry.Register(name, std::move(provider))) {
    abortRegistration("integration: " + err.Text());
  }
}

platform::Result<std::shared_ptr<IntegrationManager>> CreateIntegration(const std::string& name,
                                                                        const config::IntegrationConfig* cfg,
                                                                        const platform::log::Logger& logger) {
  Global& g = global();
  // Shared, so several creations can run together; a provider must not register another one while
  // being built, since that needs this lock exclusively on the same thread.
  std::shared_lock lock(g.mu);
  return g.factory.Create(name, cfg, logger);
}

}  // namespace app::integration
