#pragma once
// The memory of a running process as /proc shows it, for benchmarks that measure a child
// process (or themselves, with getpid()).
// Thread-safety: the functions may be called from any thread.
#include <sys/types.h>

#include <string_view>

namespace test_support {

// A "Vm..." figure of the process's /proc status (VmRSS, VmHWM, ...) in bytes; -1 when it
// cannot be read.
long long ProcessStatusBytes(pid_t pid, std::string_view field);
// The process's resident size (VmRSS, read from the shorter statm, cheap enough to sample
// often) in bytes; -1 when it cannot be read.
long long ResidentBytes(pid_t pid);
// Resets the process's peak resident size (VmHWM) to its current one; false on failure.
bool ResetPeakResident(pid_t pid);

}  // namespace test_support
