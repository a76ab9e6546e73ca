/*
 * Subscribes to the signals before Start, so when that fails it returns with no work begun.
 */
#include "platform/service/program.h"

#include "platform/service/signal_waiter.h"

namespace platform::service {

Error Run(Program& program) {
  auto signals = SignalWaiter::Subscribe();
  if (!signals) return signals.error();
  if (Error err = program.Start()) return err;
  (*signals)->Wait(Context::Background());
  return program.Stop();
}

}  // namespace platform::service
