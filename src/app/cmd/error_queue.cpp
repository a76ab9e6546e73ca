/*
 * Hands errors from the server tasks to a waiting thread, oldest first, and wakes the waiter both
 * for a new error and for the end of its context.
 */
#include "app/cmd/error_queue.h"

namespace app::cmd {

bool ErrorQueue::Put(platform::Error err) {
  {
    std::lock_guard lock(mu_);
    if (errors_.size() >= capacity_) return false;
    errors_.push_back(std::move(err));
  }
  cv_.notify_all();
  return true;
}

std::optional<platform::Error> ErrorQueue::Wait(const platform::Context& ctx) {
  platform::DoneRegistration wake = ctx.OnDone([this] {
    // Taking the lock orders the notification after the waiter's check of ctx.
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !errors_.empty() || ctx.Done(); });
  // An error already queued is returned even when ctx has ended.
  if (errors_.empty()) return std::nullopt;
  platform::Error err = std::move(errors_.front());
  errors_.pop_front();
  return err;
}

}  // namespace app::cmd
