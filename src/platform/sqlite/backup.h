#pragma once
// Online backup: a consistent copy of a live database, taken through SQLite's backup API
// while other connections (also in other processes) go on writing. The copy is written to
// a temporary file beside destPath and renamed into place when complete, so destPath is
// either the old file or a whole copy.
//
// Thread-safety: source is used by the calling thread for the length of the call.
#include <string>

#include "platform/base/error.h"
#include "platform/sqlite/database.h"

namespace platform::sqlite {

Error Backup(Database& source, const std::string& destPath);

}  // namespace platform::sqlite
