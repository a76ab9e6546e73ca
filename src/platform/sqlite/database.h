#pragma once
// A thin layer over SQLite 3: one open database file, its prepared statements and its
// transactions. Values are always bound, never pasted into the statement text.
//
// Open sets the journal to WAL (a reader in another process, such as a backup, never
// blocks the writer), applies the sync level and a busy time-out, and reads the schema
// once, so that a file that is not a database, or is unreadable, fails here with an error
// naming the path rather than on the first write.
//
// Every failure is an Error whose node is a sqlite::Failure carrying SQLite's extended
// result code; the text is "<what>: <SQLite's message>" and never holds bound values.
//
// Thread-safety: a Database and its Statements are used by one thread at a time (the
// owner's). Different Database objects on the same file may be used from different
// threads or processes; SQLite's file locks order them.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/error.h"
#include "platform/base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sqlite {

// How much a commit survives: kNormal a crash of the process (the WAL is synced at
// checkpoints), kFull also a loss of power (synced at every commit).
enum class Sync { kNormal, kFull };
// "normal" or "full"; anything else is an error naming the value.
Result<Sync> ParseSync(std::string_view text);

struct OpenOptions {
  Sync sync = Sync::kNormal;
  bool readOnly = false;      // opened read-only; the file must exist
  bool create = true;         // a missing file is created (with its directory's parent existing)
  int busyTimeoutMs = 5000;   // how long a statement waits for another connection's lock
};

// The error node of every failure of this layer.
class Failure : public ErrorNode {
 public:
  Failure(std::string text, int code) : ErrorNode(std::move(text), Error()), code_(code) {}
  int code() const noexcept { return code_; }  // SQLite's extended result code
 private:
  int code_;
};
// The extended result code of the first sqlite::Failure along err's chain, or 0.
int CodeOf(const Error& err);
// True for the failures that mean the disk refused the write (SQLITE_FULL, SQLITE_IOERR*)
// rather than a fault in the statement: the caller may retry once space returns.
bool IsStorageFailure(const Error& err);

class Statement {
 public:
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  ~Statement();

  // Binds parameter index (1-based). Text and blobs are copied by SQLite only when the
  // statement outlives the value: the caller keeps the bytes alive until the next Step or
  // Reset (SQLITE_STATIC).
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, double value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindBlob(int index, std::span<const uint8_t> bytes);
  Statement& BindNull(int index);

  // One step: true while a row is ready, false when done.
  Result<bool> Step();
  // Steps to the end, for statements that return no rows.
  Error Exec();
  // Ready for new bindings and a new run (bindings cleared).
  void Reset();

  // Columns of the current row (0-based). Text and blob views stay valid until the next
  // Step, Reset or destruction.
  bool IsNull(int column) const;
  int64_t Int64(int column) const;
  double Double(int column) const;
  std::string_view Text(int column) const;
  std::span<const uint8_t> Blob(int column) const;

 private:
  friend class Database;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  void noteBind(int index, int rc);
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  // The first failed Bind since the last Reset, reported by the next Step.
  int bindCode_ = 0;
  int bindIndex_ = 0;
};

class Database {
 public:
  // Opens (or creates) the file. The error names the path: "open database <path>: <cause>".
  static Result<std::unique_ptr<Database>> Open(const std::string& path, const OpenOptions& options = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs one or more statements without parameters (schema, pragmas).
  Error Exec(std::string_view sql);
  // A prepared statement of one SQL statement.
  Result<Statement> Prepare(std::string_view sql);
  int64_t LastInsertRowID() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int64_t Changes() const;
  // "PRAGMA user_version".
  Result<int64_t> UserVersion();
  Error SetUserVersion(int64_t version);
  // Caps the file's size in pages (SQLite's max_page_count); 0 leaves it as it is.
  Error SetMaxPageCount(int64_t pages);

  const std::string& Path() const noexcept { return path_; }
  sqlite3* Handle() const noexcept { return db_; }

 private:
  Database(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  sqlite3* db_;
  std::string path_;
};

// Steps stmt to its end, calling row(stmt) on each row; the first error, of a step or
// returned by row, ends the walk and is returned.
template <class Row>
Error ForEachRow(Statement& stmt, Row&& row) {
  for (;;) {
    Result<bool> more = stmt.Step();
    if (!more) return more.error();
    if (!*more) return {};
    if (Error err = row(stmt)) return err;
  }
}

// The same over sql prepared on db (a query without parameters).
template <class Row>
Error ForEachRow(Database& db, std::string_view sql, Row&& row) {
  Result<Statement> stmt = db.Prepare(sql);
  if (!stmt) return stmt.error();
  return ForEachRow(*stmt, std::forward<Row>(row));
}

// BEGIN IMMEDIATE ... COMMIT; rolled back by the destructor unless committed.
class Transaction {
 public:
  static Result<Transaction> Begin(Database& db);
  Transaction(Transaction&&) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Error Commit();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_;  // null once committed or rolled back
};

}  // namespace platform::sqlite
