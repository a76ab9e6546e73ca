#pragma once
// Schema versions. The version lives in the database (PRAGMA user_version, 0 for a new
// file). Migrate applies, in order, every step whose version is above the file's, each in
// its own transaction that also sets the version, so a crash leaves the file at the last
// whole step. A file whose version is above the newest step is refused:
// "database <path> has schema version N; this program knows versions up to M".
//
// Thread-safety: as the Database.
#include <functional>
#include <span>

#include "platform/base/error.h"
#include "platform/sqlite/database.h"

namespace platform::sqlite {

struct Migration {
  int64_t version;                       // 1, 2, ... in order, no gaps
  std::function<Error(Database&)> apply;  // runs inside the step's transaction
};

Error Migrate(Database& db, std::span<const Migration> steps);

}  // namespace platform::sqlite
