#pragma once
// Group commit: one writer thread owns the database and runs the work of many callers in
// shared transactions. A caller hands over a piece of work; the writer takes everything
// waiting, opens one transaction, runs each piece inside its own savepoint (a piece that
// fails is rolled back alone and gets its own error), commits once, and then tells every
// waiting caller the outcome. So durability costs one commit per batch of requests, not
// one per request.
//
// Commit blocks until the transaction holding the work has committed (or failed) and
// returns the work's error, else the commit's. Post hands work over without waiting
// (its failure is logged by the writer, once a second at most). Work runs in the order it
// was handed over.
//
// A commit that fails because the disk refuses writes (IsStorageFailure) fails every piece
// of its batch; the writer logs it at error level at most once a second and goes on with
// the next batch, so writes resume as soon as the disk does.
//
// Thread-safety: Commit, Post and Flush may be called from any number of threads at once.
// Work runs on the writer thread only; it must not call back into the committer.
// Destruction finishes the work already handed over, then stops the writer.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/error.h"
#include "platform/log/log_throttle.h"
#include "platform/log/logger.h"
#include "platform/sqlite/database.h"

namespace platform::sqlite {

class GroupCommitter {
 public:
  using Work = std::function<Error(Database&)>;

  struct Options {
    size_t maxBatch = 4096;  // pieces of work per transaction at most
  };

  GroupCommitter(std::unique_ptr<Database> db, log::Logger logger, Options options);
  GroupCommitter(std::unique_ptr<Database> db, log::Logger logger) : GroupCommitter(std::move(db), std::move(logger), Options{}) {}
  ~GroupCommitter();
  GroupCommitter(const GroupCommitter&) = delete;
  GroupCommitter& operator=(const GroupCommitter&) = delete;

  Error Commit(Work work);
  void Post(Work work);
  // Waits until everything handed over so far has been committed or failed.
  void Flush();
  // Runs fn on the writer thread between transactions, with the database, and returns
  // its result (for reads that must see committed writes, and for backups).
  Error RunExclusive(const std::function<Error(Database&)>& fn);

  // Transactions committed so far, and pieces of work handed over that the writer has not
  // taken yet (for metrics, and for tests that show batches being shared).
  uint64_t CommittedBatches() const noexcept { return batches_.load(std::memory_order_relaxed); }
  size_t Waiting();

 private:
  struct Pending;
  using Batch = std::vector<std::shared_ptr<Pending>>;
  Error handOver(std::shared_ptr<Pending> pending, bool wait);
  void run(std::stop_token stop);
  void commitBatch(Batch& batch);
  void report(const Batch& batch, const Error& batchFailure);

  std::unique_ptr<Database> db_;  // used by the writer thread only
  log::Logger logger_;
  const Options options_;
  std::mutex mu_;
  std::condition_variable_any wake_;            // work was handed over, or stop
  std::condition_variable_any done_;            // pieces were finished
  std::deque<std::shared_ptr<Pending>> queue_;  // GUARDED_BY(mu_)
  std::atomic<uint64_t> batches_{0};
  log::LogThrottle failureLog_{std::chrono::seconds(1)};
  std::jthread writer_;                         // last: started after everything above
};

}  // namespace platform::sqlite
