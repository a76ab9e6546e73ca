// The SQLite layer against real database files in a temporary directory.
#include "platform/sqlite/database.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace platform::sqlite {
namespace {

using testing::HasSubstr;
using testing::Not;

// Tests open path_ as often as they need. A second MustOpen while the first connection lives gives
// another connection to the same file, and one after it is gone shows what the file itself kept.
class SqliteDatabase : public testing::Test {
 protected:
  // Gives null when the open fails, after recording the failure. A test that goes on to use the
  // connection can stop with ASSERT_NE.
  std::unique_ptr<Database> MustOpen(const OpenOptions& options = {}) {
    Result<std::unique_ptr<Database>> db = Database::Open(path_, options);
    EXPECT_TRUE(db.ok()) << db.error().Text();
    return db.ok() ? std::move(*db) : nullptr;
  }

  // For SQL that is expected to be valid. Tests of bad SQL call Prepare directly and look at its
  // error.
  Statement MustPrepare(Database& db, std::string_view sql) {
    Result<Statement> stmt = db.Prepare(sql);
    EXPECT_TRUE(stmt.ok()) << stmt.error().Text();
    return std::move(*stmt);
  }

  // The table name is joined into the text because an SQL parameter can stand for a value but not
  // for an identifier.
  int64_t Count(Database& db, std::string_view table) {
    Statement stmt = MustPrepare(db, "SELECT count(*) FROM " + std::string(table));
    EXPECT_TRUE(stmt.Step().value());
    return stmt.Int64(0);
  }

  test_support::TempDir dir_;
  // Initialised from dir_, so it has to stay declared after it.
  std::string path_ = dir_.Join("test.db");
};

TEST_F(SqliteDatabase, OpenCreatesTheFileInWalModeWithTheSyncLevel) {
  // SQLite reports the synchronous level as a number, 1 for NORMAL and 2 for FULL. The level
  // belongs to a connection and not to the file, so it is read back through the connection opened
  // with it. The second round reopens the file left by the first.
  for (auto [sync, level] : {std::pair{Sync::kNormal, 1}, std::pair{Sync::kFull, 2}}) {
    auto db = MustOpen({.sync = sync});
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->Path(), path_);
    Statement mode = MustPrepare(*db, "PRAGMA journal_mode");
    ASSERT_TRUE(mode.Step().value());
    EXPECT_EQ(mode.Text(0), "wal");
    Statement synchronous = MustPrepare(*db, "PRAGMA synchronous");
    ASSERT_TRUE(synchronous.Step().value());
    EXPECT_EQ(synchronous.Int64(0), level);
  }
  EXPECT_TRUE(std::filesystem::exists(path_));
}

TEST_F(SqliteDatabase, ParseSyncKnowsNormalAndFull) {
  EXPECT_EQ(ParseSync("normal").value(), Sync::kNormal);
  EXPECT_EQ(ParseSync("full").value(), Sync::kFull);
  EXPECT_EQ(ParseSync("off").error().Text(), "unknown sync level \"off\" (normal or full)");
}

TEST_F(SqliteDatabase, EveryBindAndColumnTypeRoundTrips) {
  auto db = MustOpen();
  ASSERT_FALSE(db->Exec("CREATE TABLE t (i INTEGER, d REAL, s TEXT, b BLOB)"));
  const std::vector<uint8_t> bytes = {0, 1, 2, 255, 0};
  // The explicit length keeps the text from ending at the NUL. It counts bytes: 4 for "with", 1
  // for the NUL, 3 for "nul", 1 for the space, 3 for "and", 1 for the space and 2 for ü in UTF-8,
  // 15 in all.
  const std::string text("with\0nul and ü", 15);
  struct Row {
    int64_t i;
    double d;
    std::string s;
    std::vector<uint8_t> b;
  };
  // The integer limits show that all 64 bits survive. The empty text and blob in the second row
  // must come back as empty values, distinct from the NULL row added later.
  const std::vector<Row> rows = {
      {std::numeric_limits<int64_t>::min(), -1.5e300, text, bytes},
      {std::numeric_limits<int64_t>::max(), 0.1, "", {}},
  };
  Statement insert = MustPrepare(*db, "INSERT INTO t (i, d, s, b) VALUES (?, ?, ?, ?)");
  for (const Row& r : rows) {
    ASSERT_FALSE(insert.Bind(1, r.i).Bind(2, r.d).Bind(3, std::string_view(r.s)).BindBlob(4, r.b).Exec());
    EXPECT_EQ(db->Changes(), 1);
    // A statement that has run must be reset before it takes new values. The reset after the last
    // row also readies it for the NULL row below.
    insert.Reset();
  }
  // Rowids in a new table start at 1, so the second row has 2.
  EXPECT_EQ(db->LastInsertRowID(), 2);
  ASSERT_FALSE(insert.BindNull(1).BindNull(2).BindNull(3).BindNull(4).Exec());

  Statement select = MustPrepare(*db, "SELECT i, d, s, b, typeof(s), typeof(b) FROM t ORDER BY rowid");
  for (const Row& r : rows) {
    ASSERT_TRUE(select.Step().value());
    EXPECT_EQ(select.Int64(0), r.i);
    EXPECT_EQ(select.Double(1), r.d);
    EXPECT_EQ(select.Text(2), r.s);
    EXPECT_EQ(std::vector<uint8_t>(select.Blob(3).begin(), select.Blob(3).end()), r.b);
    EXPECT_EQ(select.Text(4), "text") << "an empty text is not NULL";
    EXPECT_EQ(select.Text(5), "blob") << "an empty blob is not NULL";
    for (int c = 0; c < 4; ++c) EXPECT_FALSE(select.IsNull(c));
  }
  // The third row is the one of NULLs. Text and Blob give empty values for it, so only IsNull
  // tells it from stored empty ones.
  ASSERT_TRUE(select.Step().value());
  for (int c = 0; c < 4; ++c) EXPECT_TRUE(select.IsNull(c));
  EXPECT_EQ(select.Text(2), "");
  EXPECT_TRUE(select.Blob(3).empty());
  EXPECT_FALSE(select.Step().value());
}

TEST_F(SqliteDatabase, FailuresCarryTheExtendedCodeAndNeverTheBoundValues) {
  auto db = MustOpen();
  ASSERT_FALSE(db->Exec("CREATE TABLE u (pin TEXT PRIMARY KEY)"));
  Statement insert = MustPrepare(*db, "INSERT INTO u (pin) VALUES (?)");
  ASSERT_FALSE(insert.Bind(1, std::string_view("secret-pin-4711")).Exec());
  insert.Reset();
  // The same key a second time breaks the primary key.
  Error err = insert.Bind(1, std::string_view("secret-pin-4711")).Exec();
  ASSERT_TRUE(err);
  // The extended code is 1555, which is the general constraint code 19 plus 6 * 256. The general
  // code alone would not say which kind of constraint failed.
  EXPECT_EQ(CodeOf(err), SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_FALSE(IsStorageFailure(err));
  EXPECT_EQ(err.Text(), "step \"INSERT INTO u (pin) VALUES (?)\": UNIQUE constraint failed: u.pin");
  EXPECT_THAT(err.Text(), Not(HasSubstr("secret")));

  insert.Reset();
  // The statement has one parameter. Bind returns the statement for chaining, so its error comes
  // out of Exec.
  err = insert.Bind(7, int64_t{1}).Exec();
  EXPECT_EQ(CodeOf(err), SQLITE_RANGE);
  EXPECT_THAT(err.Text(), HasSubstr("bind parameter 7 of \"INSERT INTO u (pin) VALUES (?)\""));

  Result<Statement> bad = db->Prepare("SELEKT 1");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(CodeOf(bad.error()), SQLITE_ERROR);
  EXPECT_THAT(bad.error().Text(), HasSubstr("prepare \"SELEKT 1\": near \"SELEKT\""));
  EXPECT_THAT(db->Prepare("SELECT 1; SELECT 2").error().Text(), HasSubstr("more than one statement"));
  // An error that did not come from SQLite has code 0, which is SQLITE_OK, so a caller must test
  // the error itself and not its code.
  EXPECT_EQ(CodeOf(Error::New("not SQLite's")), 0);
}

TEST_F(SqliteDatabase, TransactionCommitsOrIsRolledBackByItsDestruction) {
  auto db = MustOpen();
  ASSERT_FALSE(db->Exec("CREATE TABLE t (x INTEGER)"));
  {
    Result<Transaction> tx = Transaction::Begin(*db);
    ASSERT_TRUE(tx.ok()) << tx.error().Text();
    ASSERT_FALSE(db->Exec("INSERT INTO t VALUES (1)"));
  }
  EXPECT_EQ(Count(*db, "t"), 0) << "rolled back";
  {
    Result<Transaction> tx = Transaction::Begin(*db);
    ASSERT_FALSE(db->Exec("INSERT INTO t VALUES (2)"));
    // Both objects end with this scope. The one moved from must not roll back or otherwise disturb
    // what the other has committed, which the count of 1 below confirms.
    Transaction moved(std::move(*tx));
    ASSERT_FALSE(moved.Commit());
  }
  EXPECT_EQ(Count(*db, "t"), 1);
  auto other = MustOpen();
  EXPECT_EQ(Count(*other, "t"), 1) << "visible to another connection";
}

TEST_F(SqliteDatabase, AFileThatIsNotADatabaseFailsAtOpenNamingThePath) {
  // SQLite reads a file's header only when it first needs the content, so sqlite3_open alone would
  // accept this file. The error expected below therefore names a query run as part of Open.
  dir_.WriteFile("test.db", std::string(8192, 'x'));
  Result<std::unique_ptr<Database>> db = Database::Open(path_);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error().Text(), "open database " + path_ + ": exec \"SELECT count(*) FROM sqlite_schema\": file is not a database");
  EXPECT_EQ(CodeOf(db.error()), SQLITE_NOTADB);

  Result<std::unique_ptr<Database>> missing = Database::Open(dir_.Join("none.db"), {.create = false});
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().Text(), HasSubstr("open database " + dir_.Join("none.db") + ": open: unable to open"));
  // The low byte of an extended code is the primary code, so the mask accepts any variant of the
  // failure.
  EXPECT_EQ(CodeOf(missing.error()) & 0xff, SQLITE_CANTOPEN);
}

TEST_F(SqliteDatabase, ReadOnlyConnectionReadsAndRefusesWrites) {
  {
    auto db = MustOpen();
    ASSERT_FALSE(db->Exec("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1)"));
  }
  auto ro = MustOpen({.readOnly = true});
  ASSERT_NE(ro, nullptr);
  // The first connection was closed at the end of its scope, so this row is read from what it left
  // on disk.
  EXPECT_EQ(Count(*ro, "t"), 1);
  EXPECT_EQ(CodeOf(ro->Exec("INSERT INTO t VALUES (2)")) & 0xff, SQLITE_READONLY);
}

TEST_F(SqliteDatabase, UserVersionIsKeptInTheFile) {
  {
    auto db = MustOpen();
    EXPECT_EQ(db->UserVersion().value(), 0);
    ASSERT_FALSE(db->SetUserVersion(7));
  }
  // A new connection, so the 7 can only come from the file.
  EXPECT_EQ(MustOpen()->UserVersion().value(), 7);
}

TEST_F(SqliteDatabase, AFullDatabaseIsAStorageFailure) {
  auto db = MustOpen();
  ASSERT_FALSE(db->Exec("CREATE TABLE t (b BLOB)"));
  // At SQLite's default page size of 4096 bytes, three pages hold 12 KiB, far less than the 64 KiB
  // blob inserted below.
  ASSERT_FALSE(db->SetMaxPageCount(3));
  Statement insert = MustPrepare(*db, "INSERT INTO t VALUES (?)");
  const std::vector<uint8_t> big(64 * 1024, 7);
  Error err = insert.BindBlob(1, big).Exec();
  ASSERT_TRUE(err);
  EXPECT_EQ(CodeOf(err), SQLITE_FULL);
  EXPECT_TRUE(IsStorageFailure(err));
  EXPECT_THAT(err.Text(), HasSubstr("database or disk is full"));

  ASSERT_FALSE(db->SetMaxPageCount(1 << 20));
  insert.Reset();
  EXPECT_FALSE(insert.BindBlob(1, big).Exec()) << "writes go on once there is room";
  // One row and not two: the insert that failed left nothing behind.
  EXPECT_EQ(Count(*db, "t"), 1);
}

}  // namespace
}  // namespace platform::sqlite
