#pragma once
// The one way this layer turns a failed SQLite call into an Error: "<what>: <SQLite's
// message>" as a sqlite::Failure with the connection's extended result code (code itself
// when there is no connection).
#include <string_view>

#include "platform/base/error.h"

struct sqlite3;

namespace platform::sqlite::detail {

Error Fail(sqlite3* db, int code, std::string_view what);

}  // namespace platform::sqlite::detail
