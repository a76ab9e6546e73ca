/*
 * Checks what a pool does when its server restarts underneath an idle connection: one ping reports
 * a client-side error, and the next connects again. The fixture runs a script that starts,
 * restarts and stops a server kept in a temporary directory, and connection settings are loaded
 * from that directory only after the start has succeeded.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "db_test_util.h"
#include "platform/mysql/errors.h"
#include "platform/mysql/pool.h"
#include "support/mariadb_server.h"

namespace platform::mysql {
namespace {

using testing::MustOpen;

// A server of its own, so that restarting it disturbs no other test.
class MysqlServerRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvex-restart-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(Fixture("start"), 0);
    auto server = test_support::MariaDbServer::Load(dir_);
    ASSERT_TRUE(server.ok()) << server.error().Text();
    server_ = std::move(server.value());
  }

  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp. If mkdtemp failed, dir_ is still empty
    // and there is no server to stop.
    if (dir_.empty()) return;
    EXPECT_EQ(Fixture("stop"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_));
  }

  // Returns the raw status of std::system, so 0 means that the script ran and itself exited with
  // 0.
  int Fixture(const std::string& command) {
    std::string line = "'" ORVEX_SOURCE_DIR "/scripts/mariadb-fixture.sh' " + command + " '" + dir_.string() + "'";
    return std::system(line.c_str());
  }

  std::filesystem::path dir_;
  test_support::MariaDbServer server_;
};

TEST_F(MysqlServerRestart, PingFailsOnceAfterARestartThenConnectsAfresh) {
  auto pool = MustOpen(server_.UserSettings());
  ASSERT_TRUE(pool);
  ASSERT_FALSE(pool->Ping(Context::Background()));

  ASSERT_EQ(Fixture("restart"), 0);

  Error err = pool->Ping(Context::Background());
  ASSERT_TRUE(err) << "the idle connection died with the server";
  const auto* db = err.As<DbError>();
  ASSERT_NE(db, nullptr) << err.Text();
  EXPECT_TRUE(db->IsClientError()) << err.Text();

  EXPECT_FALSE(pool->Ping(Context::Background())) << "the dead connection was dropped";
  auto reopened = MustOpen(server_.UserSettings());
  ASSERT_TRUE(reopened);
  EXPECT_FALSE(reopened->Ping(Context::Background()));
  EXPECT_TRUE(reopened->Query(Context::Background(), "SELECT 1 AS one").ok());
}

}  // namespace
}  // namespace platform::mysql
