#pragma once
// Opening the server's database: the file at path (created when missing) with the sync
// level, brought to the newest schema version (schema.h).
//
// The error names the path: a file that is not a database or cannot be read, a schema
// version newer than this program knows, or a failed upgrade. The caller treats it as
// fatal; a damaged file is never replaced by a fresh one.
//
// Thread-safety: a plain function; the Database returned belongs to one thread at a time.
#include <memory>
#include <string>

#include "platform/base/result.h"
#include "platform/sqlite/database.h"

namespace app::storage {

platform::Result<std::unique_ptr<platform::sqlite::Database>> OpenStorageDatabase(const std::string& path,
                                                                                   platform::sqlite::Sync sync);

}  // namespace app::storage
