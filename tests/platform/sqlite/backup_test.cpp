// Online backup: what a finished and a refused copy leave behind.
#include "platform/sqlite/backup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "backup_db.h"
#include "support/temp_dir.h"

namespace platform::sqlite {
namespace {

using testing::HasSubstr;

// dir_ is declared before db_, so the connection is destroyed before the directory object that
// holds its file.
class SqliteBackup : public testing::Test {
 protected:
  void SetUp() override {
    db_ = OpenOrFail(dir_.Join("live.db"));
    ASSERT_NE(db_, nullptr);
    ASSERT_FALSE(CreateEntries(*db_));
    // Ten entries, so a check of a whole copy expects 10, and 11 once a test adds another.
    for (int64_t n = 1; n <= 10; ++n) ASSERT_FALSE(AddEntry(*db_, n));
  }
  test_support::TempDir dir_;
  std::unique_ptr<Database> db_;
};

TEST_F(SqliteBackup, ReplacesAnOlderCopyWithAWholeOne) {
  // The target starts as plain text, so the count of 10 below can only come from a file replaced
  // in full. The second backup then overwrites a real database.
  dir_.WriteFile("copy.db", "an older copy");
  if (Error err = Backup(*db_, dir_.Join("copy.db"))) FAIL() << err.Text();
  EXPECT_EQ(CheckCopy(dir_.Join("copy.db")), 10);
  ASSERT_FALSE(AddEntry(*db_, 11));
  if (Error err = Backup(*db_, dir_.Join("copy.db"))) FAIL() << err.Text();
  EXPECT_EQ(CheckCopy(dir_.Join("copy.db")), 11);
}

TEST_F(SqliteBackup, RefusesTheDatabaseItselfAndLeavesNothingOnFailure) {
  EXPECT_THAT(Backup(*db_, dir_.Join("live.db")).Text(), HasSubstr("that is the database itself"));
  // The directory "missing" is not created, so opening the target fails.
  const std::string nowhere = dir_.Join("missing/copy.db");
  Error err = Backup(*db_, nowhere);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), HasSubstr("backup of " + dir_.Join("live.db") + " to " + nowhere + ": open "));
  EXPECT_FALSE(std::filesystem::exists(nowhere + ".partial"));
  // The refused copy onto live.db must leave all ten entries readable.
  EXPECT_EQ(CheckCopy(dir_.Join("live.db")), 10);
}

}  // namespace
}  // namespace platform::sqlite
