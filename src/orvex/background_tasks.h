#pragma once
// Fire-and-forget tasks that never outlive their owner: Go starts a function on a thread
// of its own and returns at once; Wait (and the destructor) blocks until every task
// started so far has finished. The facade runs its event callbacks through one of these,
// so a callback can never touch a facade or device that is gone.
//
// Thread-safety: Go and Wait may be called from any number of threads at once. A task
// must not wait for its own group.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "platform/log/logger.h"

namespace orvex {

class BackgroundTasks {
 public:
  explicit BackgroundTasks(platform::log::Logger logger) : logger_(std::move(logger)) {}
  ~BackgroundTasks() { Wait(); }
  BackgroundTasks(const BackgroundTasks&) = delete;
  BackgroundTasks& operator=(const BackgroundTasks&) = delete;

  // Runs fn on a new thread. When no thread can be made, fn is dropped and the failure
  // logged.
  void Go(std::function<void()> fn);
  void Wait();

 private:
  void finished();

  platform::log::Logger logger_;
  std::mutex mu_;
  std::condition_variable idle_;
  size_t running_ = 0;
};

}  // namespace orvex
