#pragma once
// One run of a Server, from Start to the end of its last connection: the I/O units (one
// io_context and thread each), the listener, the TLS settings, the worker pool, the
// requests' context and the bookkeeping that lets Shutdown drain or force-close the
// connections.
//
// Each connection lives on one I/O unit for its whole life; everything of a unit (its
// connection list included) is touched only by that unit's thread. Shutdown reaches the
// connections by posting to every unit. The one structure shared across units is the
// list of evictable connections (waiting for or reading a request: no handler running,
// nothing being written), least recently active first, from which the connection cap
// takes the connection to close; it has a lock of its own, held for one list operation.
//
// Thread-safety: Listen and Run on the Start thread; BeginShutdown, WaitDrained,
// ForceClose, Port and ReloadTLS from any thread; the session interface on I/O and worker
// threads.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/log/log_throttle.h"
#include "platform/http/server.h"
#include "platform/http/worker_pool.h"

namespace platform::http::detail {

struct IoUnit;

// What the runtime needs of a connection, on the connection's own I/O thread.
class SessionBase {
 public:
  virtual ~SessionBase() = default;
  // Closes the connection if it waits for a request and has received none of it.
  virtual void CloseIfIdle() = 0;
  // Closes the connection if it still waits for or reads a request (no handler running,
  // nothing being written).
  virtual void Evict() = 0;
  // Closes the connection now, whatever it is doing.
  virtual void Close() = 0;

  SessionBase* prev = nullptr;  // links of the unit's connection list
  SessionBase* next = nullptr;

  // Set by the session when it starts; constant afterwards.
  IoUnit* unit = nullptr;
  std::weak_ptr<SessionBase> self;

  // Links of the runtime's evictable list; guarded by the runtime's list lock.
  SessionBase* evictPrev = nullptr;
  SessionBase* evictNext = nullptr;
  bool inEvictList = false;
};

struct IoUnit {
  boost::asio::io_context ioc{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{ioc.get_executor()};
  SessionBase* sessions = nullptr;

  void Link(SessionBase* s);
  void Unlink(SessionBase* s);
};

class Runtime {
 public:
  Runtime(const ServerOptions& options, const Handler& handler, const Classifier& classify);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Loads the TLS settings and opens the listener (also after BeginShutdown).
  Error Listen();
  // Serves on the calling thread and the other units' threads until every connection
  // has ended after BeginShutdown (accepting none when BeginShutdown came first); then
  // stops the worker pool.
  void Run();

  void BeginShutdown();
  // True once drained; false when ctx ended first.
  bool WaitDrained(const Context& ctx);
  void ForceClose();
  int Port() const { return port_.load(std::memory_order_acquire); }
  // Loads the TLS files of the options again; the connections accepted from then on are
  // served with the new pair, open ones keep theirs. A pair that does not load changes
  // nothing. No error and nothing done without TLS files.
  Error ReloadTLS();

  // For the connections.
  const ServerOptions& options() const { return options_; }
  const Handler& handler() const { return handler_; }
  const Classifier& classifier() const { return classify_; }
  const log::Logger& logger() const { return options_.logger; }
  WorkerPool& pool() { return pool_; }
  const Context& requestContext() const { return requestCtx_.ctx; }
  bool Stopping() const { return stopping_.load(std::memory_order_acquire); }
  // Set by ForceClose: no further response may be sent.
  bool Forced() const { return forced_.load(std::memory_order_acquire); }
  void OnSessionEnd();

  // The connection waits for or reads a request and has just been active: it becomes (or
  // stays, moved to the end) the most recently active evictable connection.
  void MarkEvictable(SessionBase* s);
  // The connection runs a handler or writes (or ends): it is not evicted.
  void MarkBusy(SessionBase* s);

  // Counts n more request-body bytes in flight; false (and nothing counted) when that
  // would pass the bound.
  bool ReserveBody(uint64_t n);
  // Whether n more bytes would fit now (nothing counted).
  bool BodyFits(uint64_t n) const;
  void ReleaseBody(uint64_t n);
  // Logs a body refused for the bound (throttled).
  void BodyRefused(std::string_view remote, uint64_t bytes);

 private:
  // Accepts the next connection on the next unit, retried after a pause when that fails.
  void Accept();
  void AcceptOn(IoUnit& unit);
  void OnAcceptFailed(const boost::system::error_code& ec);
  // Whether a connection waits in the listener's queue.
  bool ConnectionWaiting();
  void OnAccepted(IoUnit& unit, boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint& peer);
  // Closes the least recently active evictable connection (on its own thread); false when
  // none is evictable.
  bool EvictOne();
  void ForEachUnit(void (SessionBase::*action)());
  void CheckDrained();
  // Runs the unit's loop until it ends; an exception escaping a handler is logged
  // (throttled) and the loop goes on.
  void RunUnit(IoUnit& unit);

  const ServerOptions options_;
  const Handler handler_;
  const Classifier classify_;

  std::atomic<bool> stopping_{false};
  std::atomic<bool> forced_{false};
  std::atomic<int> port_{0};
  std::atomic<size_t> active_{0};
  // Shared with the waiters' context callbacks, which may run after the runtime is gone.
  struct DrainSignal {
    std::mutex mu;
    std::condition_variable cv;
    bool drained = false;
  };
  std::shared_ptr<DrainSignal> drain_ = std::make_shared<DrainSignal>();
  CancelableContext requestCtx_;
  const size_t maxConnections_;
  std::atomic<uint64_t> inflightBody_{0};

  std::mutex evictMu_;
  SessionBase* evictHead_ = nullptr;  // least recently active; guarded by evictMu_
  SessionBase* evictTail_ = nullptr;  // guarded by evictMu_

  log::LogThrottle acceptFailures_{std::chrono::seconds(1)};
  log::LogThrottle refusedConnections_{std::chrono::seconds(1)};
  log::LogThrottle refusedBodies_{std::chrono::seconds(1)};
  log::LogThrottle loopFailures_{std::chrono::seconds(1)};
  std::chrono::milliseconds acceptDelay_{0};  // the acceptor's thread only

  // Destroyed in reverse order: the pool's tasks and the listener before the units.
  std::vector<std::unique_ptr<IoUnit>> units_;
  mutable std::mutex tlsMu_;
  std::shared_ptr<boost::asio::ssl::context> tls_;  // GUARDED_BY(tlsMu_); null without TLS
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer acceptRetry_;
  boost::asio::ip::tcp::endpoint acceptedPeer_;  // filled by the one accept in progress
  size_t nextUnit_ = 0;
  WorkerPool pool_;
};

}  // namespace platform::http::detail
