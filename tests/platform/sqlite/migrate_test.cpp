// Schema upgrades on real database files.
#include "platform/sqlite/migrate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace platform::sqlite {
namespace {

class SqliteMigrate : public testing::Test {
 protected:
  std::unique_ptr<Database> Open() {
    Result<std::unique_ptr<Database>> db = Database::Open(path_);
    EXPECT_TRUE(db.ok()) << db.error().Text();
    return std::move(*db);
  }

  // A step that records its version in table "applied" (created by step 1).
  Migration Step(int64_t version) {
    // Step 1 only creates the table and records nothing, so a file at version 2 lists just 2, and
    // one at version 4 lists 2, 3, 4. A step run twice would show as a repeated number or as a
    // failing CREATE TABLE.
    return {version, [version](Database& db) {
              if (version == 1) return db.Exec("CREATE TABLE applied (version INTEGER)");
              return db.Exec("INSERT INTO applied VALUES (" + std::to_string(version) + ")");
            }};
  }

  // Versions in the order in which they were inserted, which is the order the steps ran in. The
  // list is empty when the table does not exist.
  std::vector<int64_t> Applied(Database& db) {
    std::vector<int64_t> out;
    Result<Statement> stmt = db.Prepare("SELECT version FROM applied ORDER BY rowid");
    if (!stmt) return out;
    while (stmt->Step().value()) out.push_back(stmt->Int64(0));
    return out;
  }

  test_support::TempDir dir_;
  std::string path_ = dir_.Join("schema.db");
};

TEST_F(SqliteMigrate, AppliesTheMissingStepsInOrder) {
  auto db = Open();
  const std::vector<Migration> two = {Step(1), Step(2)};
  ASSERT_FALSE(Migrate(*db, two));
  EXPECT_EQ(db->UserVersion().value(), 2);
  EXPECT_EQ(Applied(*db), std::vector<int64_t>{2});

  // The longer list repeats the steps already applied, as a program's full list does. The version
  // kept in the file decides where to go on.
  const std::vector<Migration> four = {Step(1), Step(2), Step(3), Step(4)};
  ASSERT_FALSE(Migrate(*db, four));
  EXPECT_EQ(db->UserVersion().value(), 4);
  EXPECT_EQ(Applied(*db), (std::vector<int64_t>{2, 3, 4})) << "steps already applied are not run again";
  // With the file at the newest version there is nothing to run, and that is a success.
  ASSERT_FALSE(Migrate(*db, four));
  EXPECT_EQ(Applied(*db), (std::vector<int64_t>{2, 3, 4}));
}

TEST_F(SqliteMigrate, RefusesAFileNewerThanTheProgram) {
  auto db = Open();
  // Version 3 is beyond the two known steps. The upgrade is refused and the version stays as it
  // was.
  ASSERT_FALSE(db->SetUserVersion(3));
  const std::vector<Migration> two = {Step(1), Step(2)};
  Error err = Migrate(*db, two);
  EXPECT_EQ(err.Text(), "database " + path_ + " has schema version 3; this program knows versions up to 2");
  EXPECT_EQ(db->UserVersion().value(), 3);
}

TEST_F(SqliteMigrate, AFailingStepLeavesTheFileAtThePreviousVersion) {
  auto db = Open();
  // Steps 1 and 2 succeed before step 3 fails, so the file must stay at version 2 and not fall
  // back to 0. Step 4 must not run after the failure.
  const std::vector<Migration> steps = {
      Step(1), Step(2), {3, [](Database& db) {
                           // Half done when it fails: the table exists, the insert does not.
                           if (Error err = db.Exec("CREATE TABLE half (x INTEGER)")) return err;
                           return db.Exec("INSERT INTO missing VALUES (1)");
                         }},
      Step(4)};
  Error err = Migrate(*db, steps);
  ASSERT_TRUE(err);
  // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
  // step's own error after it open.
  EXPECT_EQ(err.Text().rfind("database " + path_ + ": upgrade to schema version 3: ", 0), 0u) << err.Text();
  // Closes the connection first, so the checks below see what is stored in the file.
  db.reset();
  auto reopened = Open();
  EXPECT_EQ(reopened->UserVersion().value(), 2);
  EXPECT_EQ(Applied(*reopened), std::vector<int64_t>{2});
  EXPECT_FALSE(reopened->Prepare("SELECT * FROM half").ok()) << "the failed step left nothing behind";
}

TEST_F(SqliteMigrate, StepsMustBeNumberedFromOneWithoutGaps) {
  auto db = Open();
  const std::vector<Migration> gap = {Step(1), Step(3)};
  EXPECT_EQ(Migrate(*db, gap).Text(), "migration 2 of database " + path_ + " has version 3; want 2");
  // Still 0 although step 1 is numbered correctly: the numbering is checked before any step runs.
  EXPECT_EQ(db->UserVersion().value(), 0);
}

}  // namespace
}  // namespace platform::sqlite
