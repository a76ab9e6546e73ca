/*
 * Puts the pool under load from several threads against a real server, checking its limits on open
 * and idle connections and how waiting calls end. SLEEP statements keep connections busy for a
 * known time, and the pool's counters show when a thread has reached the wanted state. Most tests
 * first bring the pool into that state, then act, then join the threads before reading what they
 * wrote.
 */
#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "db_test_util.h"
#include "platform/mysql/errors.h"
#include "platform/mysql/pool.h"
#include "support/mariadb_server.h"

namespace platform::mysql {
namespace {

using testing::LiveConnections;
using testing::MustOpen;

class MysqlPoolConcurrency : public test_support::MariaDbTest {
 protected:
  std::shared_ptr<Pool> OpenPool(int maxOpen, int maxIdle) {
    Settings settings = server().UserSettings();
    settings.maxOpen = maxOpen;
    settings.maxIdle = maxIdle;
    return MustOpen(settings);
  }

  // Runs the statement and returns the server connection that ran it.
  static int64_t IdWhile(Pool& pool, std::string_view sleep) {
    // The sleep time is pasted into the SQL text, so it has to be a plain number. A failed query
    // gives -1, which the first test looks for among the ids.
    auto rows = pool.Query(Context::Background(), std::string("SELECT CONNECTION_ID() AS id, SLEEP(") +
                                                      std::string(sleep) + ") AS s");
    EXPECT_TRUE(rows.ok()) << rows.error().Text();
    return rows.ok() ? rows->First().value().Int64("id").value().value_or(-1) : -1;
  }

  // Waits until the pool hands out n connections.
  static void AwaitInUse(Pool& pool, int n) {
    // Polls for up to 500 × 10 ms, about five seconds. A failed ASSERT here leaves only this
    // helper, and the calling test goes on.
    for (int i = 0; i < 500 && pool.Stats().inUse < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(pool.Stats().inUse, n);
  }
};

TEST_F(MysqlPoolConcurrency, ManyThreadsShareNoMoreThanTheOpenLimit) {
  auto pool = OpenPool(3, 3);
  ASSERT_TRUE(pool);
  std::mutex mu;
  std::set<int64_t> ids;
  std::vector<std::jthread> threads;
  // Twelve threads run 36 statements over three connections, so some must wait, which makes
  // waitCount positive.
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        int64_t id = IdWhile(*pool, "0.02");
        std::lock_guard lock(mu);
        ids.insert(id);
      }
    });
  }
  // Destroying the jthreads joins them, so ids can be read below without the lock.
  threads.clear();
  EXPECT_FALSE(ids.contains(-1));
  EXPECT_LE(ids.size(), 3u);  // every statement ran on one of at most three server connections
  PoolStats stats = pool->Stats();
  EXPECT_GT(stats.waitCount, 0u);
  EXPECT_LE(stats.open, 3);
  EXPECT_EQ(stats.inUse, 0);
}

TEST_F(MysqlPoolConcurrency, WaitingForAConnectionEndsWithTheContext) {
  auto pool = OpenPool(1, 1);
  ASSERT_TRUE(pool);
  // The statement must outlast both attempts below, which take about 100 ms each; otherwise the
  // connection would be free and the calls would succeed.
  std::jthread holder([&] { IdWhile(*pool, "1.5"); });
  AwaitInUse(*pool, 1);

  auto [timed, cancelTimed] = WithTimeout(Context::Background(), std::chrono::milliseconds(100));
  EXPECT_TRUE(pool->Ping(timed).Is(ErrDeadlineExceeded()));

  auto [canceled, cancel] = WithCancel(Context::Background());
  std::jthread canceler([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel();
  });
  EXPECT_TRUE(pool->Query(canceled, "SELECT 1").error().Is(ErrCanceled()));
  EXPECT_EQ(pool->Stats().inUse, 1);  // both gave up while the holder still had the connection
  holder.join();
  EXPECT_TRUE(pool->Query(Context::Background(), "SELECT 1").ok());
}

TEST_F(MysqlPoolConcurrency, IdleConnectionsBeyondTheLimitAreClosed) {
  auto pool = OpenPool(4, 1);
  auto admin = MustOpen(server().AdminSettings());
  ASSERT_TRUE(pool && admin);
  std::mutex mu;
  std::vector<int64_t> ids;
  // Releases the four threads together, so that their one-second statements overlap and each needs
  // a connection of its own.
  std::latch together(4);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        together.arrive_and_wait();
        int64_t id = IdWhile(*pool, "1");  // long enough to overlap on a busy machine
        std::lock_guard lock(mu);
        ids.push_back(id);
      });
    }
  }
  // Without four distinct connections the checks on closing surplus ones would prove nothing.
  ASSERT_EQ(std::set<int64_t>(ids.begin(), ids.end()).size(), 4u);  // they overlapped
  PoolStats stats = pool->Stats();
  // Four connections came back to a pool that may keep one idle, so the other three were closed.
  EXPECT_EQ(stats.open, 1);
  EXPECT_EQ(stats.idle, 1);
  EXPECT_EQ(LiveConnections(*admin, ids, 1), 1);
}

TEST_F(MysqlPoolConcurrency, CloseReleasesWaitersAndClosesReturningConnections) {
  auto pool = OpenPool(1, 1);
  ASSERT_TRUE(pool);
  std::jthread holder([&] { IdWhile(*pool, "0.5"); });
  AwaitInUse(*pool, 1);
  Error waiterErr;
  std::jthread waiter([&] { waiterErr = pool->Ping(Context::Background()); });
  // Close must not run before the waiter is queued; otherwise Ping would be refused by an already
  // closed pool and the release of a waiting call would go untested.
  for (int i = 0; i < 500 && pool->Stats().waitCount == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  pool->Close();
  waiter.join();
  EXPECT_TRUE(waiterErr.Is(ErrPoolClosed())) << waiterErr.Text();
  holder.join();  // its statement still completes
  EXPECT_EQ(pool->Stats().open, 0);
}

}  // namespace
}  // namespace platform::mysql
