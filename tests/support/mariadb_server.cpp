/*
 * Turns the fixture's file of NAME=value lines into connection settings for tests. MariaDbTest
 * loads it before each test, so a test body runs only with a server description in hand; whether
 * the server answers is not tried here.
 */
#include "support/mariadb_server.h"

#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/base/numbers.h"

namespace test_support {

platform::Result<MariaDbServer> MariaDbServer::Load(const std::filesystem::path& dir) {
  std::ifstream in(dir / "fixture.env");
  if (!in) return platform::Errorf("cannot read {}", (dir / "fixture.env").string());
  std::map<std::string, std::string> vars;
  for (std::string line; std::getline(in, line);) {
    auto eq = line.find('=');
    // The split is at the first '=', so A=b=c gives A the value b=c. Lines without one are
    // skipped, and a repeated name keeps its last value.
    if (eq != std::string::npos) vars[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // A missing name reads as an empty string. Only the port and host are checked; the other fields
  // may end up empty.
  auto port = platform::ParseInt64(vars["MARIADB_PORT"]);
  if (!port.ok() || vars["MARIADB_HOST"].empty()) {
    return platform::Errorf("{} does not describe a running server", (dir / "fixture.env").string());
  }
  MariaDbServer s;
  s.dir = dir;
  s.host = vars["MARIADB_HOST"];
  s.port = static_cast<int>(port.value);
  s.socket = vars["MARIADB_SOCKET"];
  s.database = vars["MARIADB_DATABASE"];
  s.user = vars["MARIADB_USER"];
  s.password = vars["MARIADB_PASSWORD"];
  s.adminUser = vars["MARIADB_ADMIN_USER"];
  s.adminPassword = vars["MARIADB_ADMIN_PASSWORD"];
  return s;
}

platform::mysql::Settings MariaDbServer::UserSettings() const {
  platform::mysql::Settings s;
  s.host = host;
  s.port = port;
  s.user = user;
  s.password = password;
  s.database = database;
  s.connectTimeout = std::chrono::seconds(5);
  return s;
}

platform::mysql::Settings MariaDbServer::AdminSettings() const {
  // Only the account differs; host, port, database and timeout stay shared.
  platform::mysql::Settings s = UserSettings();
  s.user = adminUser;
  s.password = adminPassword;
  return s;
}

void MariaDbTest::SetUp() {
  const char* dir = std::getenv(kMariaDbEnv);
  if (dir == nullptr || *dir == '\0') {
    // The skip returns from SetUp and keeps the test body from running, as does a failed assertion
    // below.
    GTEST_SKIP() << "needs a database: scripts/mariadb-fixture.sh start <dir>, then set " << kMariaDbEnv
                 << "=<dir>";
  }
  auto server = MariaDbServer::Load(dir);
  ASSERT_TRUE(server.ok()) << server.error().Text();
  server_ = std::move(server.value());
}

}  // namespace test_support
