#include "app/integration/registry.h"

#include <fmt/format.h>

#include <mutex>
#include <utility>

#include "app/integration/errors.h"

namespace app::integration {

platform::Error Registry::Register(const std::string& name, Provider provider) {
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
  return it->second;
}

}  // namespace app::integration
