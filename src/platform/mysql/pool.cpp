/*
 * Lends each call a connection of its own: Acquire takes or makes one, the statement runs with the
 * lock free, and Release puts it back or closes it. The counters and the idle list are shared
 * under one mutex. One condition variable announces returned connections, freed slots, ended
 * contexts and closing, so a woken waiter checks everything again from the top. A connection cut
 * off mid-statement also has its server thread handed to the killer.
 */
#include "platform/mysql/pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/mysql/connection.h"
#include "platform/mysql/errors.h"
#include "platform/mysql/query_killer.h"

namespace platform::mysql {

struct Pool::State {
  mutable std::mutex mu;
  std::condition_variable cv;  // a connection came back, a slot opened, a context ended
  std::vector<std::unique_ptr<Connection>> idle;  // the most recently returned last
  // Also counts a slot whose connection is still being made, or is being closed by Acquire or
  // Release, so it can exceed inUse plus the idle ones.
  int open = 0;
  int inUse = 0;
  uint64_t waitCount = 0;
  bool closed = false;
};

Result<std::shared_ptr<Pool>> Pool::Open(Settings settings, log::Logger logger) {
  if (settings.host.empty()) return Error::New("mysql: no host configured");
  if (settings.port <= 0 || settings.port > 65535) return Errorf("mysql: port {} out of range", settings.port);
  return std::shared_ptr<Pool>(new Pool(std::move(settings), std::move(logger)));
}

Pool::Pool(Settings settings, log::Logger logger)
    : settings_(std::move(settings)),
      logger_(std::move(logger)),
      state_(std::make_shared<State>()),
      killer_(std::make_unique<QueryKiller>(settings_, logger_)) {}

Pool::~Pool() { Close(); }

Error Pool::Ping(const Context& ctx) {
  auto conn = Acquire(ctx);
  if (!conn) return conn.error();
  Error err = (*conn)->Ping(ctx);
  Release(std::move(*conn));
  return err;
}

Result<Rows> Pool::Query(const Context& ctx, std::string_view sql, std::vector<Param> params) {
  auto conn = Acquire(ctx);
  if (!conn) return conn.error();
  // Kept in a local so that the connection goes back whether the statement worked or failed.
  Result<Rows> rows = (*conn)->Query(ctx, sql, params);
  Release(std::move(*conn));
  return rows;
}

void Pool::Close() {
  // Filled under the lock but destroyed on return, after waiters have been woken, so slow closing
  // holds nobody up.
  std::vector<std::unique_ptr<Connection>> idle;
  {
    std::lock_guard lock(state_->mu);
    if (state_->closed) return;
    state_->closed = true;
    idle.swap(state_->idle);
    state_->open -= static_cast<int>(idle.size());
  }
  state_->cv.notify_all();
}

PoolStats Pool::Stats() const {
  std::lock_guard lock(state_->mu);
  return PoolStats{std::max(settings_.maxOpen, 0), state_->open, state_->inUse, static_cast<int>(state_->idle.size()),
                   state_->waitCount};
}

bool Pool::Expired(const Connection& conn) const {
  return settings_.maxLifetime > Duration::zero() &&
         std::chrono::steady_clock::now() - conn.OpenedAt() >= settings_.maxLifetime;
}

Result<std::unique_ptr<Connection>> Pool::Acquire(const Context& ctx) {
  if (Error err = ctx.Err()) return err;
  // Wakes the wait below when the context ends. The state outlives the callback, which
  // the context may run after this call has returned.
  DoneRegistration wake = ctx.OnDone([state = state_] {
    std::lock_guard lock(state->mu);
    state->cv.notify_all();
  });
  std::unique_lock lock(state_->mu);
  bool waited = false;
  for (;;) {
    if (state_->closed) return ErrPoolClosed();
    if (Error err = ctx.Err()) return err;
    if (!state_->idle.empty()) {
      // Taking the newest first leaves the least used connections at the front.
      std::unique_ptr<Connection> conn = std::move(state_->idle.back());
      state_->idle.pop_back();
      if (!Expired(*conn)) {
        ++state_->inUse;
        return conn;
      }
      lock.unlock();
      conn.reset();  // closing talks to the server: outside the lock
      lock.lock();
      --state_->open;
      state_->cv.notify_all();
      continue;
    }
    if (settings_.maxOpen <= 0 || state_->open < settings_.maxOpen) {
      // The slot is taken before unlocking: with maxOpen 10 and 9 open, this call makes it 10, and
      // another arriving during the connect waits instead of opening an eleventh.
      ++state_->open;
      ++state_->inUse;
      lock.unlock();
      auto conn = Connect(ctx);
      if (!conn) {
        // A failed connect gives its slot back and wakes the waiters, one of which may now try.
        lock.lock();
        --state_->open;
        --state_->inUse;
        state_->cv.notify_all();
      }
      return conn;
    }
    if (!waited) {
      // Counts a call once, however many times it is woken and has to wait again.
      waited = true;
      ++state_->waitCount;
    }
    state_->cv.wait(lock);
  }
}

Result<std::unique_ptr<Connection>> Pool::Connect(const Context& ctx) {
  // Connecting cannot be cut off, so it is bounded by the context's deadline as well.
  Duration timeout = settings_.connectTimeout;
  if (auto deadline = ctx.Deadline()) {
    Duration left = std::chrono::duration_cast<Duration>(*deadline - std::chrono::steady_clock::now());
    if (left <= Duration::zero()) return ErrDeadlineExceeded();
    // With a time-out of 10 s and 3 s left, 3 s is used. A time-out of zero or less sets no bound
    // of its own, so the time left replaces it.
    if (timeout <= Duration::zero() || left < timeout) timeout = left;
  }
  auto conn = Connection::Open(settings_, timeout);
  if (conn) {
    logger_.Debug()
        .Str("host", settings_.host)
        .Int("port", settings_.port)
        .Str("user", settings_.user)
        .Str("database", settings_.database)
        .Int("connection", (*conn)->ThreadId())
        .Msg("Opened MySQL connection");
  }
  return conn;
}

void Pool::Release(std::unique_ptr<Connection> conn) {
  // Both are read now because conn may be moved into the idle list or destroyed before they are
  // needed.
  const bool interrupted = conn->Interrupted();
  const uint64_t threadId = conn->ThreadId();
  {
    std::lock_guard lock(state_->mu);
    --state_->inUse;
    int maxIdle = settings_.maxIdle > 0 ? settings_.maxIdle : kDefaultMaxIdle;
    // The idle list never needs more than maxOpen places: an unset maxIdle gives 2, but maxOpen 1
    // lowers it to 1.
    if (settings_.maxOpen > 0) maxIdle = std::min(maxIdle, settings_.maxOpen);
    if (!state_->closed && conn->Usable() && !Expired(*conn) && static_cast<int>(state_->idle.size()) < maxIdle) {
      state_->idle.push_back(std::move(conn));
    }
  }
  // Still set only when it was not moved into the idle list. It is closed without the lock, and
  // its slot is freed afterwards.
  if (conn) {
    conn.reset();
    std::lock_guard lock(state_->mu);
    --state_->open;
  }
  state_->cv.notify_all();
  if (interrupted) killer_->Kill(threadId);
}

}  // namespace platform::mysql
