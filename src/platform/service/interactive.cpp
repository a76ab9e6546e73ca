/*
 * An INVOCATION_ID that is set but empty counts as unset, so the process is then considered
 * interactive.
 */
#include "platform/service/interactive.h"

#include <unistd.h>

#include <cstdlib>

namespace platform::service {

bool IsInteractive(pid_t parent, const char* invocationId) {
  return !(parent == 1 && invocationId != nullptr && *invocationId != '\0');
}

bool Interactive() { return IsInteractive(::getppid(), std::getenv("INVOCATION_ID")); }

}  // namespace platform::service
