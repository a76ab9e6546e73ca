#pragma once
// Catching the interrupt (SIGINT, Ctrl+C) and terminate (SIGTERM, how systemd stops a
// service) signals for as long as a SignalWaiter lives, and waiting for them (through a
// SignalPipe).
//
// While it lives, the signals no longer end the process: each one that arrives is queued
// (on any thread) and handed out by Wait. The previous handling is restored when it goes.
// One waiter may exist at a time in the process.
//
// Thread-safety: Wait is called by one thread at a time; the signals may arrive on any.
#include <memory>
#include <optional>
#include <string>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/service/signal_pipe.h"

namespace platform::service {

class SignalWaiter {
 public:
  static Result<std::unique_ptr<SignalWaiter>> Subscribe();
  ~SignalWaiter();
  SignalWaiter(const SignalWaiter&) = delete;
  SignalWaiter& operator=(const SignalWaiter&) = delete;

  // The next signal (its number), or nullopt when ctx ends first. A signal that came
  // before the call is returned at once.
  std::optional<int> Wait(const Context& ctx);

 private:
  explicit SignalWaiter(std::unique_ptr<SignalPipe> pipe);
  std::unique_ptr<SignalPipe> pipe_;
};

// The conventional name of a signal, for logs: "interrupt", "terminated", "hangup", else
// "signal N".
std::string SignalName(int sig);

}  // namespace platform::service
