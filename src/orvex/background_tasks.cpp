/*
 * Counts running tasks under mu_ and lets Wait block until the count is back at 0; the threads are
 * detached, so this count is all that ties them to their owner.
 */
#include "orvex/background_tasks.h"

#include <system_error>
#include <thread>
#include <utility>

namespace orvex {

void BackgroundTasks::Go(std::function<void()> fn) {
  {
    // Counted before the thread starts; otherwise a Wait right after Go could see 0 and return
    // early.
    std::lock_guard lock(mu_);
    ++running_;
  }
  try {
    std::thread([this, fn = std::move(fn)]() mutable {
      fn();
      fn = nullptr;  // whatever the task holds goes before the owner may
      finished();
    }).detach();
  } catch (const std::system_error& e) {
    finished();
    logger_.Error().Str("error", e.what()).Msg("Failed to start background task");
  }
}

void BackgroundTasks::finished() {
  // Notifying with mu_ held keeps a waiter from returning and destroying idle_ during the call.
  std::lock_guard lock(mu_);
  if (--running_ == 0) idle_.notify_all();
}

void BackgroundTasks::Wait() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace orvex
