/*
 * Opens a MySQL connection and runs statements on it, returning cells as text and library failures
 * as DbError. Query hands the work to RunStatement, which prepares, binds and executes, then
 * leaves fetching to ReadRows. Query and Ping share one frame: give up if the context has already
 * ended, arm a SocketCancel on the socket, make the blocking call, then disarm and let Settle pick
 * the error. Settle only ever clears usable_ and sets interrupted_, so a connection once found
 * unusable stays so.
 */
#include "platform/mysql/connection.h"

#include <mysql.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <variant>

#include "platform/mysql/errors.h"
#include "platform/mysql/socket_cancel.h"

namespace platform::mysql {

namespace {

// Values up to this size are read in one go; longer ones are fetched again whole.
constexpr unsigned long kInlineCell = 64;

struct StmtCloser {
  void operator()(MYSQL_STMT* st) const { mysql_stmt_close(st); }
};
struct ResultFreer {
  void operator()(MYSQL_RES* res) const { mysql_free_result(res); }
};
using StmtPtr = std::unique_ptr<MYSQL_STMT, StmtCloser>;
using ResultPtr = std::unique_ptr<MYSQL_RES, ResultFreer>;

void InitLibrary() {
  // The library's global state must be set up once before threads use it.
  static std::once_flag once;
  // mysql_init would otherwise initialise the library itself, which is not thread-safe when
  // several threads open their first connection together.
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

Error HandleError(MYSQL* h) { return MakeError<DbError>(mysql_errno(h), mysql_sqlstate(h), mysql_error(h)); }

Error StmtError(MYSQL_STMT* st) {
  return MakeError<DbError>(mysql_stmt_errno(st), mysql_stmt_sqlstate(st), mysql_stmt_error(st));
}

Result<Rows> ReadRows(MYSQL_STMT* st) {
  ResultPtr meta(mysql_stmt_result_metadata(st));
  // Missing metadata means either a failure or a statement without a result set, such as an
  // UPDATE; the error number tells them apart.
  if (!meta) {
    if (mysql_stmt_errno(st) != 0) return StmtError(st);
    return Rows({}, {}, mysql_stmt_affected_rows(st));
  }
  const unsigned n = mysql_num_fields(meta.get());
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
  std::vector<std::string> columns;
  columns.reserve(n);
  for (unsigned i = 0; i < n; ++i) columns.emplace_back(fields[i].name, fields[i].name_length);

  // Every column is read as text; the library converts numbers and times.
  std::vector<MYSQL_BIND> binds(n);
  // One block holds a 64-byte cell per column: with three columns it is 192 bytes and column 2
  // starts at byte 128.
  std::vector<char> scratch(size_t{n} * kInlineCell);
  std::vector<unsigned long> lengths(n);
  std::vector<my_bool> nulls(n), truncated(n);
  for (unsigned i = 0; i < n; ++i) {
    binds[i].buffer_type = MYSQL_TYPE_STRING;
    binds[i].buffer = &scratch[i * kInlineCell];
    binds[i].buffer_length = kInlineCell;
    binds[i].length = &lengths[i];
    binds[i].is_null = &nulls[i];
    binds[i].error = &truncated[i];
  }
  // The library keeps the bound addresses and writes through them on each fetch, so these vectors
  // must not be resized until the loop ends.
  if (mysql_stmt_bind_result(st, binds.data()) != 0) return StmtError(st);

  std::vector<Rows::Values> rows;
  for (;;) {
    int rc = mysql_stmt_fetch(st);
    if (rc == MYSQL_NO_DATA) break;
    // Truncation is expected here: it marks a row with a value longer than its cell, whose full
    // length is in lengths.
    if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) return StmtError(st);
    Rows::Values values(n);
    for (unsigned i = 0; i < n; ++i) {
      // A NULL stays without a value, distinct from an empty string, which is stored with length
      // 0.
      if (nulls[i]) continue;
      if (lengths[i] <= kInlineCell) {
        values[i].emplace(&scratch[i * kInlineCell], lengths[i]);
        continue;
      }
      std::string text(lengths[i], '\0');
      unsigned long got = 0;
      MYSQL_BIND whole{};
      whole.buffer_type = MYSQL_TYPE_STRING;
      whole.buffer = text.data();
      whole.buffer_length = lengths[i];
      whole.length = &got;
      // Rereads the column from offset 0 of the current row, so it must happen before the next
      // mysql_stmt_fetch. A 65-byte value takes this path, a 64-byte one does not.
      if (mysql_stmt_fetch_column(st, &whole, i, 0) != 0) return StmtError(st);
      values[i] = std::move(text);
    }
    rows.push_back(std::move(values));
  }
  return Rows(std::move(columns), std::move(rows));
}

Result<Rows> RunStatement(MYSQL* h, std::string_view sql, const std::vector<Param>& params) {
  StmtPtr st(mysql_stmt_init(h));
  if (!st) return HandleError(h);
  if (mysql_stmt_prepare(st.get(), sql.data(), sql.size()) != 0) return StmtError(st.get());

  const unsigned long count = mysql_stmt_param_count(st.get());
  // The bind array carries no length of its own, and the loop below indexes params up to count, so
  // a mismatch has to stop here.
  if (count != params.size()) return Errorf("sql: expected {} arguments, got {}", count, params.size());
  std::vector<MYSQL_BIND> binds(count);
  // Sized up front because the binds point into these vectors, and the values are read only at
  // execute.
  std::vector<int64_t> numbers(count);
  std::vector<unsigned long> lengths(count);
  for (size_t i = 0; i < count; ++i) {
    const Param::Value& v = params[i].value();
    if (const auto* n = std::get_if<int64_t>(&v)) {
      numbers[i] = *n;
      binds[i].buffer_type = MYSQL_TYPE_LONGLONG;
      binds[i].buffer = &numbers[i];
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      lengths[i] = s->size();
      binds[i].buffer_type = MYSQL_TYPE_STRING;
      binds[i].buffer = const_cast<char*>(s->data());  // read only by the library
      binds[i].buffer_length = s->size();
      binds[i].length = &lengths[i];
    } else {
      binds[i].buffer_type = MYSQL_TYPE_NULL;
    }
  }
  if (count > 0 && mysql_stmt_bind_param(st.get(), binds.data()) != 0) return StmtError(st.get());
  if (mysql_stmt_execute(st.get()) != 0) return StmtError(st.get());
  // The result is not buffered first, so fetching still waits on the socket and must stay within
  // the caller's SocketCancel.
  return ReadRows(st.get());
}

}  // namespace

// Takes ownership of a handle that is already connected; the server assigns the thread id during
// the handshake.
Connection::Connection(MYSQL* handle)
    : handle_(handle), threadId_(mysql_thread_id(handle)), openedAt_(std::chrono::steady_clock::now()) {}

Connection::~Connection() { mysql_close(handle_); }

Result<std::unique_ptr<Connection>> Connection::Open(const Settings& settings, Duration connectTimeout) {
  InitLibrary();
  MYSQL* h = mysql_init(nullptr);
  if (h == nullptr) return Error::New("mysql: cannot allocate a connection handle");
  unsigned int protocol = MYSQL_PROTOCOL_TCP;
  mysql_optionsv(h, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_optionsv(h, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (connectTimeout > Duration::zero()) {
    // Rounds up to whole seconds, so 1500 ms becomes 2 and 200 ms becomes 1 instead of 0.
    auto seconds = std::chrono::ceil<std::chrono::seconds>(connectTimeout).count();
    unsigned int timeout = static_cast<unsigned int>(std::min<int64_t>(seconds, UINT_MAX));
    mysql_optionsv(h, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  }
  const char* database = settings.database.empty() ? nullptr : settings.database.c_str();
  if (mysql_real_connect(h, settings.host.c_str(), settings.user.c_str(), settings.password.c_str(), database,
                         static_cast<unsigned int>(settings.port), nullptr, 0) == nullptr) {
    // The error text lives in the handle, so it is copied before mysql_close frees it.
    Error cause = HandleError(h);
    mysql_close(h);
    return Errorf("connect to {}:{} as {}: {}", settings.host, settings.port, settings.user, cause);
  }
  return std::unique_ptr<Connection>(new Connection(h));
}

Error Connection::Settle(const Context& ctx, bool cutOff, Error err) {
  // A cut-off outranks err, since shutting down the socket itself makes the library report a lost
  // connection.
  if (cutOff) {
    usable_ = false;
    interrupted_ = true;
    return ctx.Err();
  }
  // A server error such as 1146 leaves the connection usable; only the client library's own errors
  // clear the flag.
  if (const auto* db = err.As<DbError>(); db != nullptr && db->IsClientError()) usable_ = false;
  return err;
}

Error Connection::Ping(const Context& ctx) {
  if (Error err = ctx.Err()) return err;
  SocketCancel cancel(ctx, mysql_get_socket(handle_));
  Error err;
  if (mysql_ping(handle_) != 0) err = HandleError(handle_);
  return Settle(ctx, cancel.Disarm(), err);
}

Result<Rows> Connection::Query(const Context& ctx, std::string_view sql, const std::vector<Param>& params) {
  if (Error err = ctx.Err()) return err;
  SocketCancel cancel(ctx, mysql_get_socket(handle_));
  Result<Rows> rows = RunStatement(handle_, sql, params);
  // Even if the statement succeeded, a cut-off yields the context's error and the rows are
  // dropped.
  if (Error err = Settle(ctx, cancel.Disarm(), rows.error())) return err;
  return rows;
}

}  // namespace platform::mysql
