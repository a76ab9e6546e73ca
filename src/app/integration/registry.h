#pragma once
// Provider types by name. A Provider builds one IntegrationManager from the integration
// section of the configuration and the application logger; the Registry maps provider
// type names ("brisca_v1", ...) to their Provider.
//
// Thread-safety: Register and Get may be called from any thread; Register takes the
// registry's lock exclusively for the whole call, Get shares it.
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
  std::unordered_map<std::string, Provider> providers_;
};

}  // namespace app::integration
