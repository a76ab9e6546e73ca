#include "platform/mysql/query_killer.h"

#include <mysqld_error.h>

#include "platform/mysql/connection.h"
#include "platform/mysql/errors.h"

namespace platform::mysql {

namespace {
// Kills may be needed exactly when the server is slow to accept connections; the wait
// for one is bounded even when the pool's settings leave it open.
constexpr Duration kKillConnectTimeout = std::chrono::seconds(5);
// Kills beyond this many waiting are dropped: the server notices the shut-down sockets
// on its own sooner or later.
constexpr size_t kMaxQueued = 256;
}  // namespace

QueryKiller::QueryKiller(Settings settings, log::Logger logger)
    : settings_(std::move(settings)), logger_(std::move(logger)) {}

void QueryKiller::Kill(uint64_t threadId) {
  {
    std::lock_guard lock(mu_);
    if (queue_.size() >= kMaxQueued) return;
    queue_.push_back(threadId);
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
  }
  cv_.notify_one();
}

void QueryKiller::Loop(std::stop_token stop) {
  std::unique_lock lock(mu_);
  while (cv_.wait(lock, stop, [this] { return !queue_.empty(); })) {
    std::vector<uint64_t> ids;
    ids.swap(queue_);
    lock.unlock();
    KillAll(ids);
    lock.lock();
  }
}

void QueryKiller::KillAll(const std::vector<uint64_t>& ids) const {
  Duration timeout = settings_.connectTimeout > Duration::zero()
                         ? std::min(settings_.connectTimeout, kKillConnectTimeout)
                         : kKillConnectTimeout;
  auto conn = Connection::Open(settings_, timeout);
  if (!conn) {
    logger_.Warn().Err(conn.error()).Int("count", ids.size()).Msg("Could not connect to end interrupted MySQL statements");
    return;
  }
  for (uint64_t id : ids) {
    auto done = (*conn)->Query(Context::Background(), "KILL CONNECTION ?", {static_cast<int64_t>(id)});
    const auto* db = done.error().As<DbError>();
    if (!done && !(db != nullptr && db->number() == ER_NO_SUCH_THREAD)) {
      logger_.Warn().Err(done.error()).Int("connection", id).Msg("Could not end an interrupted MySQL statement");
    }
  }
}

}  // namespace platform::mysql
