#pragma once
// The work a service does, and running it until the service manager (or the person at
// the terminal) asks it to stop.
#include "platform/base/error.h"

namespace platform::service {

class Program {
 public:
  virtual ~Program() = default;
  // Starts the work on threads of its own and returns at once.
  virtual Error Start() = 0;
  // Ends the work; returns once it has ended or its own time limit has passed.
  virtual Error Stop() = 0;
};

// Calls Start, waits for SIGINT or SIGTERM, then calls Stop and returns its error; the
// same whether run from a terminal or by systemd, which stops a service with SIGTERM.
// A failing Start is returned at once, without Stop.
// Thread-safety: one Run at a time in the process (see SignalWaiter).
Error Run(Program& program);

}  // namespace platform::service
