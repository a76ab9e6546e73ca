#pragma once
// One client connection to the server (a Connector/C handle), always over TCP, with
// utf8mb4 and no automatic reconnect. Statements run as prepared statements with their
// values bound, never pasted into the text.
//
// A call whose context ends while it waits on the server is cut off: the socket is shut
// down, the call returns the context's error and the connection is marked Interrupted and
// no longer Usable; the statement may still be running on the server (see QueryKiller).
//
// Thread-safety: one thread at a time; ThreadId, OpenedAt, Usable and Interrupted are
// plain reads for the owner.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/mysql/param.h"
#include "platform/mysql/rows.h"
#include "platform/mysql/settings.h"

struct st_mysql;

namespace platform::mysql {

class Connection {
 public:
  // Connects with the given time-out (≤ 0: the library's default). The error names host,
  // port and user, never the password.
  static Result<std::unique_ptr<Connection>> Open(const Settings& settings, Duration connectTimeout);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Error Ping(const Context& ctx);
  Result<Rows> Query(const Context& ctx, std::string_view sql, const std::vector<Param>& params);

  // The server's identifier of this connection (CONNECTION_ID()).
  uint64_t ThreadId() const noexcept { return threadId_; }
  SteadyTime OpenedAt() const noexcept { return openedAt_; }
  // False after a failure that leaves the connection in doubt (client-side errors,
  // interruption); such a connection is closed rather than reused.
  bool Usable() const noexcept { return usable_; }
  bool Interrupted() const noexcept { return interrupted_; }

 private:
  explicit Connection(st_mysql* handle);
  // Turns the outcome of a call into its result: the context's error when it cut the
  // call off, else err, recording what it says about the connection.
  Error Settle(const Context& ctx, bool cutOff, Error err);

  st_mysql* handle_;
  uint64_t threadId_;
  SteadyTime openedAt_;
  bool usable_ = true;
  bool interrupted_ = false;
};

}  // namespace platform::mysql
