#pragma once
// Ends, on the server, connections whose statement was cut off on the client side.
// Shutting the socket down makes the client call return at once, but the server goes on
// running the statement until it next talks to the client; KILL CONNECTION, sent over a
// connection of its own, stops it now. The kills run on a background thread so that the
// interrupted call does not wait for them.
//
// Thread-safety: Kill may be called from any thread. The destructor sends what is still
// queued (each attempt bounded by the connect time-out), then stops the thread.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/log/logger.h"
#include "platform/mysql/settings.h"

namespace platform::mysql {

class QueryKiller {
 public:
  QueryKiller(Settings settings, log::Logger logger);
  QueryKiller(const QueryKiller&) = delete;
  QueryKiller& operator=(const QueryKiller&) = delete;

  // Queues the end of the server connection with this identifier.
  void Kill(uint64_t threadId);

 private:
  void Loop(std::stop_token stop);
  void KillAll(const std::vector<uint64_t>& ids) const;

  const Settings settings_;
  const log::Logger logger_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<uint64_t> queue_;
  std::jthread thread_;  // started on the first kill; declared last, stopped first
};

}  // namespace platform::mysql
