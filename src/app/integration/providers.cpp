#include "app/integration/providers.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <utility>

#include "app/integration/factory.h"

namespace app::integration {
namespace {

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
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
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
  std::shared_lock lock(g.mu);
  return g.factory.Create(name, cfg, logger);
}

}  // namespace app::integration
