/*
 * Reads and raises the process's soft descriptor limit, leaving the hard limit as it is, and
 * reports unlimited values as UINT64_MAX.
 */
#include "platform/base/fd_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace platform {
namespace {

uint64_t Value(rlim_t v) { return v == RLIM_INFINITY ? UINT64_MAX : static_cast<uint64_t>(v); }

// The most descriptors the kernel lets one process open (fs/nr_open); 0 when unknown.
rlim_t KernelMaximum() {
  std::ifstream in("/proc/sys/fs/nr_open");
  unsigned long long n = 0;
  if (in >> n) return static_cast<rlim_t>(n);
  return 0;
}

Error SystemError(std::string_view what) { return Errorf("{}: {}", what, std::strerror(errno)); }

}  // namespace

Result<DescriptorLimit> RaiseDescriptorLimit() {
  struct rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return SystemError("getrlimit");
  // The soft limit fills both before and now, so the early returns below report an unchanged
  // limit.
  DescriptorLimit out{Value(lim.rlim_cur), Value(lim.rlim_cur), Value(lim.rlim_max)};
  rlim_t target = lim.rlim_max;
  if (target == RLIM_INFINITY) {
    target = KernelMaximum();
    // Without a known kernel maximum there is no finite target, so the limit stays as found and
    // the call still succeeds.
    if (target == 0) return out;
  }
  if (lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur >= target) return out;
  lim.rlim_cur = target;
  if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return SystemError("setrlimit");
  out.now = Value(target);
  return out;
}

uint64_t DescriptorSoftLimit() {
  struct rlimit lim {};
  // A failed query yields a finite fallback instead of an error.
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 1024;
  return Value(lim.rlim_cur);
}

}  // namespace platform
