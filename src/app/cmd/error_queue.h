#pragma once
// The queue through which the application's server tasks report a failure to the thread
// that waits for the first one. It holds up to its capacity of errors; Put never blocks,
// so a task can always deliver its error and end, even when nobody reads it any more.
// Thread-safety: Put and Wait may be called from any threads at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/base/context.h"
#include "platform/base/error.h"

namespace app::cmd {

class ErrorQueue {
 public:
  explicit ErrorQueue(size_t capacity) : capacity_(capacity) {}

  // Queues err; false (err dropped) when the queue is full.
  bool Put(platform::Error err);
  // Takes the oldest error, waiting for one; nullopt when ctx ends first.
  std::optional<platform::Error> Wait(const platform::Context& ctx);

 private:
  const size_t capacity_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<platform::Error> errors_;
};

}  // namespace app::cmd
