/*
 * Turns hangups into calls of onHangup by blocking on a signal pipe in a dedicated thread.
 */
#include "platform/service/hangup_watcher.h"

#include <csignal>

namespace platform::service {

Result<std::unique_ptr<HangupWatcher>> HangupWatcher::Start(std::function<void()> onHangup) {
  Result<std::unique_ptr<SignalPipe>> pipe = SignalPipe::Open({SIGHUP});
  if (!pipe) return pipe.error();
  return std::unique_ptr<HangupWatcher>(new HangupWatcher(std::move(*pipe), std::move(onHangup)));
}

HangupWatcher::HangupWatcher(std::unique_ptr<SignalPipe> pipe, std::function<void()> onHangup)
    : pipe_(std::move(pipe)), onHangup_(std::move(onHangup)), thread_([this] {
        // Only the destructor's Wake (0) or a broken pipe (-1) ends the loop.
        while (pipe_->Next() == SIGHUP) onHangup_();
      }) {}

HangupWatcher::~HangupWatcher() {
  // The wake byte queues behind hangups already in the pipe, so join also waits for their calls.
  // From the watcher's own thread, join would wait for itself.
  pipe_->Wake();
  thread_.join();
}

}  // namespace platform::service
