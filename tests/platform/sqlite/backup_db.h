#pragma once
// What the backup tests write and check: transactions that each add one row to table
// "entries" and set the single row of "total" to the number of entries, so that a copy
// holds a consistent prefix exactly when entries are 1..total without a gap.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/sqlite/database.h"

namespace platform::sqlite {

inline std::unique_ptr<Database> OpenOrFail(const std::string& path, OpenOptions options = {}) {
  Result<std::unique_ptr<Database>> db = Database::Open(path, options);
  EXPECT_TRUE(db.ok()) << db.error().Text();
  return db.ok() ? std::move(*db) : nullptr;
}

inline Error CreateEntries(Database& db) {
  return db.Exec(
      "CREATE TABLE entries (n INTEGER PRIMARY KEY, payload BLOB);"
      "CREATE TABLE total (n INTEGER); INSERT INTO total VALUES (0)");
}

// Adds entry n (1, 2, ...) in one transaction.
inline Error AddEntry(Database& db, int64_t n) {
  Result<Transaction> tx = Transaction::Begin(db);
  if (!tx) return tx.error();
  Result<Statement> add = db.Prepare("INSERT INTO entries VALUES (?, zeroblob(2000))");
  if (!add) return add.error();
  if (Error err = add->Bind(1, n).Exec()) return err;
  Result<Statement> total = db.Prepare("UPDATE total SET n = ?");
  if (!total) return total.error();
  if (Error err = total->Bind(1, n).Exec()) return err;
  return tx->Commit();
}

// Checks the copy at path: integrity, and entries 1..total. Returns total.
inline int64_t CheckCopy(const std::string& path) {
  auto db = OpenOrFail(path, {.readOnly = true});
  if (db == nullptr) return -1;
  Result<Statement> check = db->Prepare("PRAGMA integrity_check");
  EXPECT_TRUE(check.ok() && check->Step().value());
  EXPECT_EQ(check->Text(0), "ok");
  Result<Statement> sums = db->Prepare("SELECT (SELECT n FROM total), count(*), coalesce(max(n), 0) FROM entries");
  EXPECT_TRUE(sums.ok() && sums->Step().value());
  EXPECT_EQ(sums->Int64(0), sums->Int64(1)) << "total and entries come from the same moment";
  EXPECT_EQ(sums->Int64(1), sums->Int64(2)) << "no gap";
  return sums->Int64(0);
}

}  // namespace platform::sqlite
