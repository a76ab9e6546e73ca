/*
 * Creates the layer's sentinel errors once, on first use, and formats numbered failures into error
 * text.
 */
#include "platform/mysql/errors.h"

#include <errmsg.h>
#include <fmt/format.h>

namespace platform::mysql {

const Error& ErrNoRows() {
  static const Error e = Error::New("sql: no rows in result set");
  return e;
}

const Error& ErrPoolClosed() {
  static const Error e = Error::New("sql: database is closed");
  return e;
}

DbError::DbError(unsigned number, std::string sqlState, std::string_view message)
    : ErrorNode(fmt::format("Error {} ({}): {}", number, sqlState, message), Error()),
      number_(number),
      sqlState_(std::move(sqlState)) {}

// Both bounds are inclusive: 2006 (server gone away) falls inside, 1146 (missing table) is a
// server error.
bool DbError::IsClientError() const noexcept {
  return number_ >= CR_MIN_ERROR && number_ <= CR_MAX_ERROR;
}

}  // namespace platform::mysql
