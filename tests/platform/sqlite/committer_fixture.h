#pragma once
// A GroupCommitter over a fresh database file with one table, t (owner, n, data), and a
// gate that holds the writer inside a posted piece of work until it is opened, so that
// tests can queue work behind it and know exactly which batches form.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/log/capture_writer.h"
#include "platform/sqlite/group_commit.h"
#include "support/temp_dir.h"

namespace platform::sqlite {

class CommitterFixture : public testing::Test {
 protected:
  void SetUp() override { Start({}); }

  void Start(GroupCommitter::Options options) {
    committer_.reset();
    Result<std::unique_ptr<Database>> db = Database::Open(path_);
    ASSERT_TRUE(db.ok()) << db.error().Text();
    ASSERT_FALSE((*db)->Exec("CREATE TABLE IF NOT EXISTS t (owner INTEGER, n INTEGER, data BLOB)"));
    committer_ = std::make_unique<GroupCommitter>(std::move(*db), log_.first, options);
  }

  // A piece of work inserting one row.
  static GroupCommitter::Work Insert(int64_t owner, int64_t n) {
    return [owner, n](Database& db) {
      Result<Statement> stmt = db.Prepare("INSERT INTO t (owner, n) VALUES (?, ?)");
      if (!stmt) return stmt.error();
      return stmt->Bind(1, owner).Bind(2, n).Exec();
    };
  }

  // Rows of t (of one owner, when given), read on the writer thread.
  int64_t Rows(int64_t owner = -1) {
    int64_t count = -1;
    Error err = committer_->RunExclusive([&](Database& db) -> Error {
      Result<Statement> stmt = db.Prepare("SELECT count(*) FROM t WHERE ? < 0 OR owner = ?");
      if (!stmt) return stmt.error();
      stmt->Bind(1, owner).Bind(2, owner);
      Result<bool> row = stmt->Step();
      if (!row) return row.error();
      count = stmt->Int64(0);
      return {};
    });
    EXPECT_FALSE(err) << err.Text();
    return count;
  }

  // Holds the writer: Close posts a piece that waits for Open; it returns once the writer
  // is inside it.
  void CloseGate() {
    {
      std::lock_guard lock(gateMu_);
      gateOpen_ = false;
      gateEntered_ = false;
    }
    committer_->Post([this](Database&) -> Error {
      std::unique_lock lock(gateMu_);
      gateEntered_ = true;
      gateCv_.notify_all();
      gateCv_.wait(lock, [this] { return gateOpen_; });
      return {};
    });
    std::unique_lock lock(gateMu_);
    gateCv_.wait(lock, [this] { return gateEntered_; });
  }
  void OpenGate() {
    std::lock_guard lock(gateMu_);
    gateOpen_ = true;
    gateCv_.notify_all();
  }
  // Waits (without a time limit) until n pieces are queued behind the gate.
  void AwaitWaiting(size_t n) {
    while (committer_->Waiting() < n) std::this_thread::yield();
  }

  test_support::TempDir dir_;
  std::string path_ = dir_.Join("commit.db");
  std::pair<log::Logger, std::shared_ptr<log::CaptureWriter>> log_ = log::NewCaptureLogger();
  std::unique_ptr<GroupCommitter> committer_;

 private:
  std::mutex gateMu_;
  std::condition_variable gateCv_;
  bool gateOpen_ = true;      // guarded by gateMu_
  bool gateEntered_ = false;  // guarded by gateMu_
};

}  // namespace platform::sqlite
