#pragma once
// A pool of connections to one MySQL/MariaDB database.
//
// Opening a pool only checks its settings; connections are made on demand, and Ping
// verifies that the server can be reached. Each call takes a connection for itself
// (an idle one, or a new one while fewer than maxOpen are open; otherwise it waits for
// one to come back), and gives it back afterwards. Up to maxIdle connections are kept
// for reuse; connections older than maxLifetime are closed instead of reused; a
// connection that failed on the client side (lost, cut off) is closed.
//
// Every call honours its context: waiting for a connection ends, and a statement or ping
// that is running is cut off, when the context is cancelled or its deadline passes; the
// call then returns the context's error (ErrCanceled / ErrDeadlineExceeded) at once, and
// the statement is ended on the server. A time limit for one call is a context made with
// WithTimeout.
//
// The password is never written to a log line or into an error text.
//
// Thread-safety: every member may be called from any number of threads at once. Calls
// running when Close is called finish; later calls fail with ErrPoolClosed.
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/log/logger.h"
#include "platform/mysql/param.h"
#include "platform/mysql/rows.h"
#include "platform/mysql/settings.h"

namespace platform::mysql {

class Connection;
class QueryKiller;

struct PoolStats {
  int maxOpen = 0;       // the limit; 0: none
  int open = 0;          // connections open, in use or idle
  int inUse = 0;
  int idle = 0;
  uint64_t waitCount = 0;  // calls that had to wait for a connection
};

class Pool {
 public:
  // Fails when the settings cannot work (no host, port out of range); does not connect.
  static Result<std::shared_ptr<Pool>> Open(Settings settings, log::Logger logger);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Checks that a connection is alive, opening one when none is idle. A connection
  // found dead is closed, so the next call opens a fresh one.
  Error Ping(const Context& ctx);

  // Runs one statement with its "?" placeholders bound to params, in order, and returns
  // every row. A statement without a result set returns no rows and its affected count.
  Result<Rows> Query(const Context& ctx, std::string_view sql, std::vector<Param> params = {});

  // Closes the idle connections and refuses further calls; connections in use are closed
  // when they come back. Calling it again does nothing.
  void Close();

  PoolStats Stats() const;

 private:
  struct State;
  Pool(Settings settings, log::Logger logger);

  Result<std::unique_ptr<Connection>> Acquire(const Context& ctx);
  void Release(std::unique_ptr<Connection> conn);
  Result<std::unique_ptr<Connection>> Connect(const Context& ctx);
  bool Expired(const Connection& conn) const;

  const Settings settings_;
  const log::Logger logger_;
  std::shared_ptr<State> state_;
  std::unique_ptr<QueryKiller> killer_;
};

}  // namespace platform::mysql
