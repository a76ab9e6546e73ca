/*
 * Both caps go through Cap, which takes a positive configured value as it stands, even below
 * kMinCap, and otherwise asks Share for a part of the free descriptors.
 */
#include "app/config/connection_caps.h"

#include <algorithm>

#include "platform/base/fd_limit.h"

namespace app::config {
namespace {

constexpr uint64_t kMinCap = 64;

// numerator/4 of the descriptors left for connections.
uint64_t Share(uint64_t quarters) {
  const uint64_t limit = platform::DescriptorSoftLimit();
  // The subtraction is unsigned and would wrap for a limit below the reserve, so that case counts
  // as nothing left.
  const uint64_t left = limit > platform::kReservedDescriptors ? limit - platform::kReservedDescriptors : 0;
  // Dividing first rounds down: 1003 left makes 250 a quarter, hence 750 and 250.
  return std::max(kMinCap, left / 4 * quarters);
}

uint64_t Cap(int64_t configured, uint64_t quarters) {
  return configured > 0 ? static_cast<uint64_t>(configured) : Share(quarters);
}

}  // namespace

uint64_t OrvexConnectionCap(const Config& cfg) { return Cap(cfg.Server.Orvex.MaxConnections, 3); }

uint64_t APIConnectionCap(const Config& cfg) { return Cap(cfg.Server.API.MaxConnections, 1); }

uint64_t InflightBodyBytes(int64_t configured) {
  return configured > 0 ? static_cast<uint64_t>(configured) : static_cast<uint64_t>(kDefaultMaxInflightBodyBytes);
}

}  // namespace app::config
