#include "platform/sqlite/group_commit.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace platform::sqlite {

// One piece of work handed over. The writer sets result, then done under mu_.
struct GroupCommitter::Pending {
  enum class Kind {
    kCommit,     // a caller waits for the outcome
    kPost,       // nobody waits; a failure is logged
    kFlush,      // no work: finished with the batch it lands in
    kExclusive,  // runs alone, outside any transaction
  };
  Pending(Kind k, Work w) : kind(k), work(std::move(w)) {}
  const Kind kind;
  const Work work;
  Error result;
  bool done = false;  // GUARDED_BY(mu_)
};

namespace {

// Work is the caller's code: an exception must not end the writer thread.
Error Call(const GroupCommitter::Work& work, Database& db) {
  try {
    return work(db);
  } catch (const std::exception& e) {
    return Error::New(fmt::format("database work threw: {}", e.what()));
  }
}

bool InTransaction(Database& db) { return sqlite3_get_autocommit(db.Handle()) == 0; }

}  // namespace

GroupCommitter::GroupCommitter(std::unique_ptr<Database> db, log::Logger logger, Options options)
    : db_(std::move(db)),
      logger_(std::move(logger)),
      options_(options),
      writer_([this](std::stop_token stop) { run(stop); }) {}

// writer_ goes first: stopping it lets it finish what is queued (see run).
GroupCommitter::~GroupCommitter() = default;

Error GroupCommitter::Commit(Work work) {
  return handOver(std::make_shared<Pending>(Pending::Kind::kCommit, std::move(work)), true);
}

void GroupCommitter::Post(Work work) {
  (void)handOver(std::make_shared<Pending>(Pending::Kind::kPost, std::move(work)), false);
}

void GroupCommitter::Flush() { (void)handOver(std::make_shared<Pending>(Pending::Kind::kFlush, nullptr), true); }

Error GroupCommitter::RunExclusive(const std::function<Error(Database&)>& fn) {
  return handOver(std::make_shared<Pending>(Pending::Kind::kExclusive, fn), true);
}

size_t GroupCommitter::Waiting() {
  std::lock_guard lock(mu_);
  return queue_.size();
}

Error GroupCommitter::handOver(std::shared_ptr<Pending> pending, bool wait) {
  std::unique_lock lock(mu_);
  queue_.push_back(pending);
  wake_.notify_one();
  if (!wait) return {};
  done_.wait(lock, [&pending] { return pending->done; });
  return pending->result;
}

void GroupCommitter::run(std::stop_token stop) {
  const size_t maxBatch = std::max<size_t>(options_.maxBatch, 1);
  Batch batch;
  for (;;) {
    batch.clear();
    {
      std::unique_lock lock(mu_);
      // Once stop is requested, whatever is still queued is finished before the end.
      wake_.wait(lock, stop, [this] { return !queue_.empty(); });
      if (queue_.empty()) return;
      do {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      } while (batch.front()->kind != Pending::Kind::kExclusive && !queue_.empty() && batch.size() < maxBatch &&
               queue_.front()->kind != Pending::Kind::kExclusive);
    }
    if (batch.front()->kind == Pending::Kind::kExclusive) {
      batch.front()->result = Call(batch.front()->work, *db_);
    } else {
      commitBatch(batch);
    }
    {
      std::lock_guard lock(mu_);
      for (const auto& pending : batch) pending->done = true;
    }
    done_.notify_all();
  }
}

void GroupCommitter::commitBatch(Batch& batch) {
  const bool anyWork =
      std::any_of(batch.begin(), batch.end(), [](const auto& p) { return p->kind != Pending::Kind::kFlush; });
  if (!anyWork) return;

  Error batchFailure;
  Result<Transaction> tx = Transaction::Begin(*db_);
  if (!tx) batchFailure = Errorf("begin: {}", tx.error());
  for (auto it = batch.begin(); !batchFailure && it != batch.end(); ++it) {
    Pending& piece = **it;
    if (piece.kind == Pending::Kind::kFlush) continue;
    // Each piece in its own savepoint, so that a failing one is undone alone.
    if (Error err = db_->Exec("SAVEPOINT piece")) {
      batchFailure = err;
      break;
    }
    piece.result = Call(piece.work, *db_);
    Error undo;
    if (!InTransaction(*db_)) {
      // Some failures (a full disk, an I/O error) make SQLite roll back everything.
      batchFailure = Errorf("transaction rolled back: {}", piece.result ? piece.result : Error::New("by the work"));
    } else if (piece.result) {
      undo = db_->Exec("ROLLBACK TO piece; RELEASE piece");
    } else {
      undo = db_->Exec("RELEASE piece");
    }
    if (undo) batchFailure = undo;
  }
  if (!batchFailure) batchFailure = tx->Commit();
  if (batchFailure) {
    // A piece that failed by itself keeps its own error.
    for (const auto& pending : batch) {
      if (pending->kind != Pending::Kind::kFlush && !pending->result) pending->result = batchFailure;
    }
  } else {
    batches_.fetch_add(1, std::memory_order_relaxed);
  }
  report(batch, batchFailure);
}

// Logs a failed batch, and the failures of its pieces that nobody else sees (posted work)
// or that mean the disk refused writes, at most once a second all together.
void GroupCommitter::report(const Batch& batch, const Error& batchFailure) {
  if (batchFailure) {
    const auto pieces =
        std::count_if(batch.begin(), batch.end(), [](const auto& p) { return p->kind != Pending::Kind::kFlush; });
    if (auto omitted = failureLog_.Admit()) {
      logger_.Error()
          .Err(batchFailure)
          .Int("count", static_cast<int64_t>(pieces))
          .Int("omitted", *omitted)
          .Msg("Database commit failed");
    }
    return;
  }
  for (const auto& pending : batch) {
    if (!pending->result || (pending->kind != Pending::Kind::kPost && !IsStorageFailure(pending->result))) continue;
    if (auto omitted = failureLog_.Admit()) {
      logger_.Error().Err(pending->result).Int("omitted", *omitted).Msg("Database write failed");
    }
  }
}

}  // namespace platform::sqlite
