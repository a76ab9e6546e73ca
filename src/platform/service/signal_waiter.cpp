#include "platform/service/signal_waiter.h"

#include <csignal>

#include "platform/service/signal_pipe.h"

namespace platform::service {

Result<std::unique_ptr<SignalWaiter>> SignalWaiter::Subscribe() {
  Result<std::unique_ptr<SignalPipe>> pipe = SignalPipe::Open({SIGINT, SIGTERM});
  if (!pipe) return Error::New("signals are already being waited for");
  return std::unique_ptr<SignalWaiter>(new SignalWaiter(std::move(*pipe)));
}

SignalWaiter::SignalWaiter(std::unique_ptr<SignalPipe> pipe) : pipe_(std::move(pipe)) {}

SignalWaiter::~SignalWaiter() = default;

std::optional<int> SignalWaiter::Wait(const Context& ctx) {
  // The callback may run after Wait has returned, even after the waiter is gone; the
  // waker keeps the pipe open until then.
  DoneRegistration wake = ctx.OnDone(pipe_->Waker());
  for (;;) {
    const int sig = pipe_->Next();
    if (sig < 0) return std::nullopt;
    if (sig > 0) return sig;
    if (ctx.Done()) return std::nullopt;  // else a wake left over from an earlier Wait
  }
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGINT: return "interrupt";
    case SIGTERM: return "terminated";
    case SIGHUP: return "hangup";
    default: return "signal " + std::to_string(sig);
  }
}

}  // namespace platform::service
