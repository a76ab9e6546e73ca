/*
 * Wraps SQLite connections, prepared statements and transactions in owning types that report
 * failures as errors carrying the SQLite code. Database::Open configures a connection, Prepare
 * makes a Statement from it, and a Statement is bound, stepped, read and then Reset before it is
 * bound again. Bind calls do not report failure themselves; the first one is remembered and comes
 * out of the next Step. A Transaction holds only a pointer to its Database, which must outlive it,
 * and rolls back unless Commit succeeded.
 */
#include "platform/sqlite/database.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <utility>

#include "platform/sqlite/detail/failure.h"

namespace platform::sqlite {

namespace {

// The start of a statement's text on one line, to say which statement failed. Statement
// texts hold placeholders, never values.
std::string Excerpt(std::string_view sql) {
  // Runs of whitespace shrink to one space and those at either end disappear, so text of
  // whitespace alone gives an empty string; Prepare relies on that to judge what follows a
  // statement.
  constexpr size_t kMax = 60;
  std::string out;
  bool space = false;
  for (char c : sql) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
    if (out.size() >= kMax) return out + "...";
  }
  return out;
}

}  // namespace

namespace detail {

// With a connection, the message and extended code are those of its latest call, so Fail must run
// before another call on that connection replaces them. Without one, the text comes from the code
// alone.
Error Fail(sqlite3* db, int code, std::string_view what) {
  const int extended = db != nullptr ? sqlite3_extended_errcode(db) : code;
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  return MakeError<Failure>(fmt::format("{}: {}", what, message), extended != 0 ? extended : code);
}

}  // namespace detail

using detail::Fail;

Result<Sync> ParseSync(std::string_view text) {
  if (text == "normal") return Sync::kNormal;
  if (text == "full") return Sync::kFull;
  return Errorf("unknown sync level \"{}\" (normal or full)", text);
}

// Gives 0, the value of SQLITE_OK, for an error that holds no Failure.
int CodeOf(const Error& err) {
  const Failure* f = err.As<Failure>();
  return f != nullptr ? f->code() : 0;
}

bool IsStorageFailure(const Error& err) {
  // An extended code keeps its primary code in the low byte: SQLITE_IOERR_WRITE is 778, or 3 * 256
  // + 10, and the mask leaves 10, SQLITE_IOERR.
  const int primary = CodeOf(err) & 0xff;
  return primary == SQLITE_FULL || primary == SQLITE_IOERR;
}

// --- Statement ---

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      bindCode_(other.bindCode_),
      bindIndex_(other.bindIndex_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far is finalized first, or it would leak; finalizing null does
    // nothing, so assigning to a moved-from object works.
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    bindCode_ = other.bindCode_;
    bindIndex_ = other.bindIndex_;
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Only the first failure is kept, since Bind calls are chained and later ones may succeed: if
// parameter 2 fails and 3 succeeds, Step still names parameter 2.
void Statement::noteBind(int index, int rc) {
  if (rc != SQLITE_OK && bindCode_ == SQLITE_OK) {
    bindCode_ = rc;
    bindIndex_ = index;
  }
}

Statement& Statement::Bind(int index, int64_t value) {
  noteBind(index, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::Bind(int index, double value) {
  noteBind(index, sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  // An empty view may have no data pointer, which SQLite would bind as NULL.
  const char* data = text.data() != nullptr ? text.data() : "";
  // SQLITE_STATIC means SQLite keeps the pointer and makes no copy: the caller's text must stay
  // alive and unchanged until the statement has finished stepping or is Reset. The same holds for
  // BindBlob.
  noteBind(index, sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8));
  return *this;
}

Statement& Statement::BindBlob(int index, std::span<const uint8_t> bytes) {
  if (bytes.empty()) {
    noteBind(index, sqlite3_bind_zeroblob(stmt_, index, 0));  // an empty blob, not NULL
  } else {
    noteBind(index, sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_STATIC));
  }
  return *this;
}

Statement& Statement::BindNull(int index) {
  noteBind(index, sqlite3_bind_null(stmt_, index));
  return *this;
}

Result<bool> Statement::Step() {
  // A statement with a failed binding is not run at all, as the parameter would otherwise keep its
  // earlier value or NULL.
  if (bindCode_ != SQLITE_OK) {
    return MakeError<Failure>(fmt::format("bind parameter {} of \"{}\": {}", bindIndex_, Excerpt(sqlite3_sql(stmt_)),
                                          sqlite3_errstr(bindCode_)),
                              bindCode_);
  }
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Fail(db_, rc, fmt::format("step \"{}\"", Excerpt(sqlite3_sql(stmt_))));
}

// Steps to the end and discards the rows. The statement is not reset afterwards, so Reset must
// come before new bindings, which SQLite refuses on a statement that has been stepped.
Error Statement::Exec() {
  for (;;) {
    Result<bool> row = Step();
    if (!row) return row.error();
    if (!*row) return {};
  }
}

void Statement::Reset() {
  // The return value only repeats the failure of the last step, which Step has already reported.
  // Clearing the bindings also drops the pointers into the caller's memory.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  bindCode_ = SQLITE_OK;
  bindIndex_ = 0;
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

int64_t Statement::Int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::Double(int column) const { return sqlite3_column_double(stmt_, column); }

// The view points into SQLite's memory and ends with the next Step, Reset or destruction. The text
// is fetched before its length because fetching may convert the value and change its size. NULL
// and empty text look alike here; IsNull tells them apart.
std::string_view Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::span<const uint8_t> Statement::Blob(int column) const {
  const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
  if (bytes == nullptr) return {};
  return {bytes, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

// --- Database ---

Result<std::unique_ptr<Database>> Database::Open(const std::string& path, const OpenOptions& options) {
  // One thread at a time uses a connection (see the header): SQLite's own locking of it
  // would only cost time.
  int flags = SQLITE_OPEN_NOMUTEX;
  if (options.readOnly) {
    flags |= SQLITE_OPEN_READONLY;
  } else {
    flags |= SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0);
  }
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually supplies a handle even when opening fails. The message is read from it first,
    // then it must be closed.
    Error err = Fail(handle, rc, "open");
    sqlite3_close_v2(handle);
    return Errorf("open database {}: {}", path, err);
  }
  // From here db owns the handle, so the error returns below close it.
  std::unique_ptr<Database> db(new Database(handle, path));
  sqlite3_extended_result_codes(handle, 1);
  // Set before the first read, so that the statements below already wait for a lock instead of
  // failing at once.
  sqlite3_busy_timeout(handle, options.busyTimeoutMs);

  // Reading the schema is what finds a file that is not a database (or is unreadable).
  Error err = db->Exec("SELECT count(*) FROM sqlite_schema");
  if (!err && !options.readOnly) {
    // SQLite answers with the mode now in force and may keep another without an error: for
    // ":memory:" the answer is "memory", and Open fails.
    Result<Statement> wal = db->Prepare("PRAGMA journal_mode = WAL");
    if (!wal) {
      err = wal.error();
    } else if (Result<bool> row = wal->Step(); !row) {
      err = row.error();
    } else if (!*row || wal->Text(0) != "wal") {
      err = Error::New(fmt::format("journal mode: \"{}\" instead of WAL", *row ? wal->Text(0) : ""));
    }
  }
  if (!err) {
    // This level belongs to the connection and is not stored in the file, so it has to be set at
    // each open.
    err = db->Exec(options.sync == Sync::kFull ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
  }
  if (err) return Errorf("open database {}: {}", path, err);
  return db;
}

// sqlite3_close_v2 puts off freeing the connection while statements are still unfinalized; plain
// sqlite3_close would refuse.
Database::~Database() { sqlite3_close_v2(db_); }

Error Database::Exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a view may lack. The text may hold several
  // statements; they run in order up to the first failure, and the earlier ones are not undone by
  // it.
  const std::string text(sql);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Fail(db_, rc, fmt::format("exec \"{}\"", Excerpt(sql)));
  return {};
}

Result<Statement> Database::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
  if (rc != SQLITE_OK) return Fail(db_, rc, fmt::format("prepare \"{}\"", Excerpt(sql)));
  // Wrapped before the checks below, so that their error returns finalize it.
  Statement statement(db_, stmt);
  // SQLite reports success with no statement when the text is empty or only a comment.
  if (stmt == nullptr) {
    return MakeError<Failure>(fmt::format("prepare \"{}\": no statement", Excerpt(sql)), SQLITE_MISUSE);
  }
  const std::string_view rest = sql.substr(static_cast<size_t>(tail - sql.data()));
  // "SELECT 1; " leaves only a space and passes, while "SELECT 1; SELECT 2" is refused, because
  // SQLite would silently ignore the second part. A comment after the semicolon is refused too.
  if (!Excerpt(rest).empty()) {
    return MakeError<Failure>(fmt::format("prepare \"{}\": more than one statement", Excerpt(sql)), SQLITE_MISUSE);
  }
  return statement;
}

int64_t Database::LastInsertRowID() const { return sqlite3_last_insert_rowid(db_); }

int64_t Database::Changes() const { return sqlite3_changes64(db_); }

Result<int64_t> Database::UserVersion() {
  Result<Statement> stmt = Prepare("PRAGMA user_version");
  if (!stmt) return stmt.error();
  Result<bool> row = stmt->Step();
  if (!row) return row.error();
  return *row ? stmt->Int64(0) : 0;
}

Error Database::SetUserVersion(int64_t version) { return Exec(fmt::format("PRAGMA user_version = {}", version)); }

Error Database::SetMaxPageCount(int64_t pages) {
  // Zero or less leaves the current limit as it is.
  if (pages <= 0) return {};
  return Exec(fmt::format("PRAGMA max_page_count = {}", pages));
}

// --- Transaction ---

Result<Transaction> Transaction::Begin(Database& db) {
  // IMMEDIATE takes the write lock now, waiting up to the busy timeout. A plain BEGIN would take
  // it at the first write, which could then fail halfway through the work.
  if (Error err = db.Exec("BEGIN IMMEDIATE")) return err;
  return Transaction(&db);
}

// The source is left with a null db_, so its destructor does not roll back the transaction that
// has moved on.
Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  // SQLite may have rolled the transaction back itself (after some I/O errors).
  if (db_ != nullptr && sqlite3_get_autocommit(db_->Handle()) == 0) {
    sqlite3_exec(db_->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

// Success clears db_, which disarms the destructor and makes a second Commit an error. After a
// failure db_ stays set, so Commit may be tried again.
Error Transaction::Commit() {
  if (db_ == nullptr) return Error::New("commit: the transaction has ended");
  if (Error err = db_->Exec("COMMIT")) return err;  // still open: the destructor rolls back
  db_ = nullptr;
  return {};
}

}  // namespace platform::sqlite
