#pragma once
// The private MariaDB server that scripts/mariadb-fixture.sh runs for the tests.
//
// Tests that need it live in files named *_db_test.cpp; CTest starts the server before
// them and stops it afterwards, and passes its directory in ORVEX_TEST_MARIADB. To run
// them by hand:
//
//   scripts/mariadb-fixture.sh start /tmp/orvex-db [seed.sql ...]
//   ORVEX_TEST_MARIADB=/tmp/orvex-db build/tests/platform_db_tests
//   scripts/mariadb-fixture.sh stop /tmp/orvex-db
//
// Tests derive their fixture from MariaDbTest, which skips them (with that hint) when the
// variable is not set, and use UserSettings() (the test user, every privilege except
// GRANT, on an empty database) or AdminSettings() (every privilege) to connect.
//
// Thread-safety: plain values.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base/result.h"
#include "platform/mysql/settings.h"

namespace test_support {

struct MariaDbServer {
  std::filesystem::path dir;
  std::string host;
  int port = 0;
  std::string socket;
  std::string database;
  std::string user;
  std::string password;
  std::string adminUser;
  std::string adminPassword;

  // Reads <dir>/fixture.env.
  static platform::Result<MariaDbServer> Load(const std::filesystem::path& dir);

  platform::mysql::Settings UserSettings() const;
  platform::mysql::Settings AdminSettings() const;
};

// The environment variable that names the running fixture's directory.
inline constexpr const char* kMariaDbEnv = "ORVEX_TEST_MARIADB";

class MariaDbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  const MariaDbServer& server() const { return server_; }

 private:
  MariaDbServer server_;
};

}  // namespace test_support
