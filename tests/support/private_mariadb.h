#pragma once
// A MariaDB server of a test's own, for tests that restart it and so must not disturb the
// shared fixture server: scripts/mariadb-fixture.sh starts it in a fresh temporary
// directory, and the object stops it (removing the directory) when it goes away.
//
//   auto db = test_support::PrivateMariaDb::Start(ORVEX_SOURCE_DIR "/scripts/mariadb-fixture.sh");
//   ASSERT_TRUE(db.ok()) << db.error().Text();
//   (*db)->server().UserSettings() ...; (*db)->Restart();
//
// Thread-safety: one thread at a time.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/base/result.h"
#include "support/mariadb_server.h"

namespace test_support {

class PrivateMariaDb {
 public:
  static platform::Result<std::unique_ptr<PrivateMariaDb>> Start(const std::filesystem::path& script);
  ~PrivateMariaDb();
  PrivateMariaDb(const PrivateMariaDb&) = delete;
  PrivateMariaDb& operator=(const PrivateMariaDb&) = delete;

  const MariaDbServer& server() const { return server_; }
  // Stops the server and starts it again on the same port with the same data.
  platform::Error Restart();

 private:
  PrivateMariaDb(std::filesystem::path script, std::filesystem::path dir)
      : script_(std::move(script)), dir_(std::move(dir)) {}
  platform::Error Run(const std::string& command) const;

  std::filesystem::path script_;
  std::filesystem::path dir_;
  MariaDbServer server_;
};

}  // namespace test_support
