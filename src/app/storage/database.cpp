/*
 * Opens the file, then brings its schema up to date; the connection is handed over only when both
 * succeed, and a failed migration releases it on return.
 */
#include "app/storage/database.h"

#include "app/storage/schema.h"
#include "platform/sqlite/migrate.h"

namespace app::storage {

platform::Result<std::unique_ptr<platform::sqlite::Database>> OpenStorageDatabase(const std::string& path,
                                                                                   platform::sqlite::Sync sync) {
  auto db = platform::sqlite::Database::Open(path, {.sync = sync});
  if (!db) return db.error();  // names the path
  if (platform::Error err = platform::sqlite::Migrate(**db, SchemaMigrations())) return err;  // likewise
  return std::move(*db);
}

}  // namespace app::storage
