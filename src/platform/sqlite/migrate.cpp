/*
 * Brings a database's schema up to the newest listed version: it checks the numbering of the list
 * before touching the database, then reads the stored version and runs the outstanding steps.
 */
#include "platform/sqlite/migrate.h"

#include <fmt/format.h>

namespace platform::sqlite {

Error Migrate(Database& db, std::span<const Migration> steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].version != static_cast<int64_t>(i) + 1) {
      return Error::New(fmt::format("migration {} of database {} has version {}; want {}", i + 1, db.Path(),
                                    steps[i].version, i + 1));
    }
  }
  Result<int64_t> current = db.UserVersion();
  if (!current) return Errorf("database {}: schema version: {}", db.Path(), current.error());
  const int64_t newest = static_cast<int64_t>(steps.size());
  if (*current > newest) {
    return Error::New(fmt::format("database {} has schema version {}; this program knows versions up to {}", db.Path(),
                                  *current, newest));
  }
  // Versions equal position plus one, so skipping *current entries leaves the outstanding steps:
  // at version 2, subspan(2) starts with version 3.
  for (const Migration& step : steps.subspan(static_cast<size_t>(*current))) {
    Result<Transaction> tx = Transaction::Begin(db);
    Error err = tx ? step.apply(db) : tx.error();
    if (!err) err = db.SetUserVersion(step.version);
    if (!err) err = tx->Commit();
    // Returning destroys the uncommitted tx, which undoes this step; earlier steps stay committed.
    if (err) return Errorf("database {}: upgrade to schema version {}: {}", db.Path(), step.version, err);
  }
  return {};
}

}  // namespace platform::sqlite
