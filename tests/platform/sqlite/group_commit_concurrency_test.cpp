// Many threads committing through one GroupCommitter at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>
#include <vector>

#include "committer_fixture.h"

namespace platform::sqlite {
namespace {

using testing::HasSubstr;

class GroupCommitConcurrency : public CommitterFixture {};

// Each thread uses its own number as owner, so its row count depends on its own commits alone,
// whatever the others do meanwhile.
TEST_F(GroupCommitConcurrency, ManyThreadsCommittingAtOnceAllSeeTheirRows) {
  constexpr int kThreads = 16;
  constexpr int kEach = 40;
  std::atomic<int> failures{0};
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int n = 0; n < kEach; ++n) {
        if (committer_->Commit(Insert(t, n))) failures.fetch_add(1);
        // Committed when Commit returns: a read after it sees the row.
        if (Rows(t) != n + 1) failures.fetch_add(1);
      }
    });
  }
  // Destroying a jthread joins it, so the totals below are read after the last commit.
  threads.clear();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Rows(), kThreads * kEach);
  // A batch may hold several commits but a commit is not spread over batches, so 16 * 40 = 640 is
  // the upper bound. How many are shared depends on timing.
  EXPECT_LE(committer_->CommittedBatches(), uint64_t{kThreads * kEach});
}

TEST_F(GroupCommitConcurrency, CommitsWaitingTogetherShareOneTransaction) {
  struct Case {
    size_t maxBatch;
    uint64_t batches;  // after the gate's own
  };
  constexpr int kThreads = 8;
  // Eight pieces wait behind the gate. With room for 4096 they form one batch; with room for 3
  // they form three, of 3, 3 and 2. The gate's own batch makes the expected totals 2 and 4.
  for (const Case c : {Case{4096, 1}, Case{3, 3}}) {
    SCOPED_TRACE(c.maxBatch);
    // Owners are 409600 to 409607 in the first case and 300 to 307 in the second, so rows kept
    // from one case are not counted in the other.
    auto owner = [&c](int t) { return static_cast<int64_t>(c.maxBatch * 100) + t; };  // the file is kept
    // A new committer for each case, which takes the batch limit and starts its batch count
    // afresh.
    Start({.maxBatch = c.maxBatch});
    CloseGate();
    std::vector<std::jthread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        if (committer_->Commit(Insert(owner(t), 0))) failures.fetch_add(1);
      });
    }
    // The gate may open only when all eight are queued. Opened earlier, the writer could take a
    // part of them and form more batches than expected.
    AwaitWaiting(kThreads);
    OpenGate();
    threads.clear();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(committer_->CommittedBatches(), 1 + c.batches);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(Rows(owner(t)), 1);
  }
}

TEST_F(GroupCommitConcurrency, AFailingWorkDoesNotFailItsNeighbours) {
  CloseGate();
  Error results[3];
  std::vector<std::jthread> threads;
  // Each thread writes only its own element of results, and they are read after the join, so no
  // lock is needed.
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      GroupCommitter::Work work = Insert(t, 0);
      if (t == 1) {
        // Writes, then fails: its row is undone with it.
        work = [](Database& db) -> Error {
          // The insert itself succeeds, so there is a row to undo when the next statement fails.
          // Rows(1) being 0 shows that it was undone while the rows of 0 and 2 in the same
          // transaction stayed.
          if (Error err = Insert(1, 0)(db)) return err;
          return db.Exec("INSERT INTO missing VALUES (1)");
        };
      }
      results[t] = committer_->Commit(work);
    });
  }
  AwaitWaiting(3);
  OpenGate();
  threads.clear();
  EXPECT_FALSE(results[0]) << results[0].Text();
  EXPECT_FALSE(results[2]) << results[2].Text();
  ASSERT_TRUE(results[1]);
  EXPECT_EQ(results[1].Text(), "exec \"INSERT INTO missing VALUES (1)\": no such table: missing");
  EXPECT_EQ(committer_->CommittedBatches(), 2u) << "the gate's batch, then one for all three";
  EXPECT_EQ(Rows(0), 1);
  EXPECT_EQ(Rows(1), 0);
  EXPECT_EQ(Rows(2), 1);
  EXPECT_EQ(log_.second->Count("Database write failed"), 0u) << "the caller has the error; nothing to log";
}

TEST_F(GroupCommitConcurrency, AFullDatabaseFailsTheBatchUntilThereIsRoomAgain) {
  // The file may not grow by a page: a write that needs one fails, and SQLite then rolls
  // back the whole transaction, the small neighbour's row with it.
  ASSERT_FALSE(committer_->RunExclusive([](Database& db) -> Error {
    Result<Statement> pages = db.Prepare("PRAGMA page_count");
    if (!pages) return pages.error();
    if (Result<bool> row = pages->Step(); !row) return row.error();
    return db.SetMaxPageCount(pages->Int64(0));
  }));
  const std::vector<uint8_t> big(64 * 1024, 1);
  auto insertBig = [&big](Database& db) -> Error {
    Result<Statement> stmt = db.Prepare("INSERT INTO t (owner, data) VALUES (7, ?)");
    if (!stmt) return stmt.error();
    return stmt->BindBlob(1, big).Exec();
  };
  // Queues a small and a large insert behind the gate so that they share a batch, and returns
  // their results in that order. Which of the two is queued first is left open; the expectations
  // hold either way.
  auto both = [&] {
    CloseGate();
    Error results[2];
    std::jthread small([&] { results[0] = committer_->Commit(Insert(8, 0)); });
    std::jthread large([&] { results[1] = committer_->Commit(insertBig); });
    AwaitWaiting(2);
    OpenGate();
    // Both must have finished before results is copied.
    small.join();
    large.join();
    return std::pair{results[0], results[1]};
  };

  auto [small, large] = both();
  for (const Error& err : {small, large}) {
    ASSERT_TRUE(err);
    EXPECT_TRUE(IsStorageFailure(err)) << err.Text();
    EXPECT_EQ(CodeOf(err), SQLITE_FULL);
    EXPECT_THAT(err.Text(), HasSubstr("database or disk is full"));
  }
  EXPECT_EQ(Rows(7), 0);
  EXPECT_EQ(Rows(8), 0);
  std::vector<log::CapturedEntry> entries = log_.second->WithMessage("Database commit failed");
  // One entry for the batch, not one for each caller; its count field gives the two pieces
  // affected.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, log::Level::kError);
  EXPECT_EQ(entries[0].Field("error"), "transaction rolled back: " + large.Text());
  EXPECT_EQ(entries[0].Field("count"), "2");
  EXPECT_EQ(entries[0].Field("omitted"), "0");

  ASSERT_FALSE(committer_->RunExclusive([](Database& db) { return db.SetMaxPageCount(1 << 20); }));
  auto [smallAgain, largeAgain] = both();
  EXPECT_FALSE(smallAgain) << "writes resume once there is room";
  EXPECT_FALSE(largeAgain);
  // Exactly one row each, since the failed attempt stored neither.
  EXPECT_EQ(Rows(7), 1);
  EXPECT_EQ(Rows(8), 1);
}

}  // namespace
}  // namespace platform::sqlite
