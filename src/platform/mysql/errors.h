#pragma once
// Errors of the MySQL layer: the sentinels callers compare with Is, and DbError, which
// carries the number and SQL state of a failure reported by the server or the client
// library ("Error 1146 (42S02): Table 'hr.x' doesn't exist").
// Thread-safety: immutable values.
#include <string>

#include "platform/base/error.h"

namespace platform::mysql {

// A query that had to return a row returned none: "sql: no rows in result set".
const Error& ErrNoRows();
// The pool was closed: "sql: database is closed".
const Error& ErrPoolClosed();

class DbError final : public ErrorNode {
 public:
  DbError(unsigned number, std::string sqlState, std::string_view message);

  unsigned number() const noexcept { return number_; }
  const std::string& sqlState() const noexcept { return sqlState_; }
  // Reported by the client library rather than the server (lost connection, server gone
  // away, commands out of sync, ...); a connection is not reused after one.
  bool IsClientError() const noexcept;

 private:
  unsigned number_;
  std::string sqlState_;
};

}  // namespace platform::mysql
