#pragma once
// The process's limit on open file descriptors, which bounds how many connections the
// servers can hold at once.
//
// Thread-safety: the functions may be called from any thread; RaiseDescriptorLimit
// belongs at start-up, before connections are accepted.
#include <cstdint>

#include "platform/base/result.h"

namespace platform {

// Descriptors kept back from connection caps derived from the limit, for log and data
// files, the database, outgoing connections and the program's own use.
inline constexpr uint64_t kReservedDescriptors = 1024;

struct DescriptorLimit {
  uint64_t before = 0;  // the soft limit found
  uint64_t now = 0;     // the soft limit in force
  uint64_t hard = 0;    // the hard limit (RLIM_INFINITY shows as UINT64_MAX)
};

// Raises the soft limit on open descriptors to the hard limit (where the hard limit is
// unlimited, to the most the kernel allows a process). Fails with the system's reason.
Result<DescriptorLimit> RaiseDescriptorLimit();

// The soft limit on open descriptors in force (UINT64_MAX when unlimited).
uint64_t DescriptorSoftLimit();

}  // namespace platform
