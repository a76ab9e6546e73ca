#pragma once
// Helpers of the pool tests that talk to the fixture's server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "platform/log/logger.h"
#include "platform/mysql/pool.h"

namespace platform::mysql::testing {

inline std::shared_ptr<Pool> MustOpen(Settings settings, log::Logger logger = log::Logger()) {
  auto pool = Pool::Open(std::move(settings), std::move(logger));
  EXPECT_TRUE(pool.ok()) << pool.error().Text();
  return pool.ok() ? pool.value() : nullptr;
}

inline int64_t ConnectionId(Pool& pool) {
  auto rows = pool.Query(Context::Background(), "SELECT CONNECTION_ID() AS id");
  EXPECT_TRUE(rows.ok()) << rows.error().Text();
  return rows.ok() ? rows->First().value().Int64("id").value().value_or(-1) : -1;
}

// How many of the given server connections are still there, after waiting up to `within`
// for the count to drop to expected (the server ends a connection's thread a moment after
// the client has gone).
inline int64_t LiveConnections(Pool& admin, const std::vector<int64_t>& ids, int64_t expected,
                               std::chrono::milliseconds within = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + within;
  int64_t live = -1;
  while (true) {
    live = 0;
    for (int64_t id : ids) {
      auto rows = admin.Query(Context::Background(),
                              "SELECT COUNT(*) AS n FROM information_schema.PROCESSLIST WHERE ID = ?", {id});
      EXPECT_TRUE(rows.ok()) << rows.error().Text();
      if (rows.ok()) live += rows->First().value().Int64("n").value().value_or(0);
    }
    if (live == expected || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return live;
}

}  // namespace platform::mysql::testing
