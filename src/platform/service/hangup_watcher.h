#pragma once
// Acting on the hangup signal (SIGHUP), by convention "read your configuration again":
// while a HangupWatcher lives, SIGHUP no longer ends the process; each one that arrives
// runs onHangup on the watcher's own thread, one call at a time, in arrival order. The
// previous handling is restored when the watcher goes; a call in progress finishes first.
//
// Thread-safety: onHangup runs on the watcher's thread only. Destroy the watcher from any
// thread but that one.
#include <functional>
#include <memory>
#include <thread>

#include "platform/base/result.h"
#include "platform/service/signal_pipe.h"

namespace platform::service {

class HangupWatcher {
 public:
  // Fails when SIGHUP is already taken by another watcher or SignalPipe.
  static Result<std::unique_ptr<HangupWatcher>> Start(std::function<void()> onHangup);
  ~HangupWatcher();
  HangupWatcher(const HangupWatcher&) = delete;
  HangupWatcher& operator=(const HangupWatcher&) = delete;

 private:
  HangupWatcher(std::unique_ptr<SignalPipe> pipe, std::function<void()> onHangup);

  std::unique_ptr<SignalPipe> pipe_;
  std::function<void()> onHangup_;
  std::thread thread_;  // last: started once everything above is set
};

}  // namespace platform::service
