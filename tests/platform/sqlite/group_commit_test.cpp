// GroupCommitter: posted work, flushing, a full disk and the end of the writer.
#include "platform/sqlite/group_commit.h"

#include <gtest/gtest.h>

#include <vector>

#include "committer_fixture.h"

namespace platform::sqlite {
namespace {

class GroupCommit : public CommitterFixture {};

TEST_F(GroupCommit, PostedWorkIsCommittedByFlush) {
  // Post hands back no result, so Flush is what tells the test that the work is done.
  for (int n = 0; n < 100; ++n) committer_->Post(Insert(1, n));
  committer_->Flush();
  EXPECT_EQ(Rows(1), 100);
  committer_->Flush();  // nothing handed over: returns at once
}

TEST_F(GroupCommit, AFailingPostedWorkIsLogged) {
  committer_->Post([](Database& db) { return db.Exec("INSERT INTO missing VALUES (1)"); });
  // Posted after the failing piece, to show that the failure does not keep later work from being
  // committed.
  committer_->Post(Insert(2, 0));
  committer_->Flush();
  EXPECT_EQ(Rows(2), 1);
  std::vector<log::CapturedEntry> entries = log_.second->WithMessage("Database write failed");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, log::Level::kError);
  EXPECT_EQ(entries[0].Field("error"), "exec \"INSERT INTO missing VALUES (1)\": no such table: missing");
  EXPECT_EQ(entries[0].Field("omitted"), "0");
}

TEST_F(GroupCommit, DestructionFinishesTheWorkHandedOver) {
  for (int n = 0; n < 50; ++n) committer_->Post(Insert(3, n));
  // Destroying the committer has to finish the queue. The rows are then counted through a separate
  // connection, with no writer left that could still add any.
  committer_.reset();
  Result<std::unique_ptr<Database>> db = Database::Open(path_);
  ASSERT_TRUE(db.ok());
  Result<Statement> count = (*db)->Prepare("SELECT count(*) FROM t WHERE owner = 3");
  ASSERT_TRUE(count.ok());
  ASSERT_TRUE(count->Step().value());
  EXPECT_EQ(count->Int64(0), 50);
}

TEST_F(GroupCommit, RunExclusiveReturnsTheResultOfItsFunction) {
  // An error returned by the function reaches the caller unchanged.
  EXPECT_EQ(committer_->RunExclusive([](Database&) { return Error::New("from fn"); }).Text(), "from fn");
  // An exception is turned into an error for the caller, with a prefix before its message, and
  // does not escape on the writer thread.
  EXPECT_EQ(committer_->Commit([](Database&) -> Error { throw std::runtime_error("boom"); }).Text(),
            "database work threw: boom");
}

}  // namespace
}  // namespace platform::sqlite
