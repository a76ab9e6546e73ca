#pragma once
// Whether the process runs interactively, that is, was not started by systemd as a
// system service.
//
// systemd starts a system service as a child of PID 1 and gives it an INVOCATION_ID.
// Either sign alone misleads: a program started from a desktop terminal inherits an
// INVOCATION_ID from the user manager that started the terminal, and a daemonised
// process or one in a container may have PID 1 as parent. Both together mean a service.
// Thread-safety: reads the process's parent and environment; safe from any thread as
// long as nothing changes the environment meanwhile.
#include <sys/types.h>

namespace platform::service {

bool Interactive();

// The rule itself: parent is the parent's process id, invocationId the value of
// INVOCATION_ID (nullptr when unset).
bool IsInteractive(pid_t parent, const char* invocationId);

}  // namespace platform::service
