#pragma once
// The limits of the two listeners that depend on the machine: how many connections each
// may hold, and how many request-body bytes each may hold at once.
//
// Connection caps: the configured value when positive; otherwise a share of the
// descriptors left once platform::kReservedDescriptors are set aside for files, the
// database and outgoing connections — three quarters for the push endpoint, whose
// terminals poll all day, one quarter for the API — and at least 64 each.
// Thread-safety: pure functions (they read the process's descriptor limit).
#include <cstdint>

#include "app/config/config.h"

namespace app::config {

uint64_t OrvexConnectionCap(const Config& cfg);
uint64_t APIConnectionCap(const Config& cfg);

// The configured bound on bodies in flight, or the default for 0 or less.
uint64_t InflightBodyBytes(int64_t configured);

}  // namespace app::config
