#include <gtest/gtest.h>

#include <thread>

#include "db_test_util.h"
#include "platform/mysql/pool.h"
#include "support/mariadb_server.h"

namespace platform::mysql {
namespace {

using testing::ConnectionId;
using testing::LiveConnections;
using testing::MustOpen;

class MysqlPoolCancel : public test_support::MariaDbTest {};

struct CancelCase {
  const char* name;
  bool byDeadline;  // else by an explicit cancel
};

// A running statement is cut off as soon as its context ends: the call returns the
// context's error at once, the statement no longer runs on the server, and the pool
// goes on with a fresh connection.
TEST_F(MysqlPoolCancel, RunningStatementEndsWithItsContext) {
  for (CancelCase c : {CancelCase{"deadline", true}, CancelCase{"cancel", false}}) {
    SCOPED_TRACE(c.name);
    Settings settings = server().UserSettings();
    settings.maxOpen = 1;
    auto pool = MustOpen(settings);
    auto admin = MustOpen(server().AdminSettings());
    ASSERT_TRUE(pool && admin);
    const int64_t id = ConnectionId(*pool);

    CancelableContext cc = c.byDeadline ? WithTimeout(Context::Background(), std::chrono::milliseconds(150))
                                        : WithCancel(Context::Background());
    std::jthread canceler;
    if (!c.byDeadline) {
      canceler = std::jthread([cancel = cc.cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancel();
      });
    }
    const auto start = std::chrono::steady_clock::now();
    auto rows = pool->Query(cc.ctx, "SELECT SLEEP(30) AS s");
    const auto took = std::chrono::steady_clock::now() - start;

    ASSERT_FALSE(rows.ok());
    EXPECT_TRUE(rows.error().Is(c.byDeadline ? ErrDeadlineExceeded() : ErrCanceled())) << rows.error().Text();
    EXPECT_LT(took, std::chrono::seconds(1));
    // Killed at once: left to itself, the server would notice the closed socket only at
    // its next check, five seconds into the sleep.
    EXPECT_EQ(LiveConnections(*admin, {id}, 0, std::chrono::seconds(2)), 0);
    EXPECT_NE(ConnectionId(*pool), id);
    EXPECT_EQ(pool->Stats().open, 1);
  }
}

TEST_F(MysqlPoolCancel, EndedContextRunsNothing) {
  auto pool = MustOpen(server().UserSettings());
  ASSERT_TRUE(pool);
  auto [ctx, cancel] = WithCancel(Context::Background());
  cancel();
  EXPECT_TRUE(pool->Query(ctx, "SELECT 1").error().Is(ErrCanceled()));
  EXPECT_TRUE(pool->Ping(ctx).Is(ErrCanceled()));
  EXPECT_EQ(pool->Stats().open, 0);
}

}  // namespace
}  // namespace platform::mysql
