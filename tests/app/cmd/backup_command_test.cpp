// `rest-server backup <file>` through the real executable.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/sqlite/backup_db.h"
#include "support/rest_server.h"
#include "support/temp_dir.h"

namespace app::cmd {
namespace {

using test_support::ChildProcess;
using test_support::RestServerOptions;
using testing::AllOf;
using testing::HasSubstr;

class BackupCommand : public testing::Test {
 protected:
  ChildProcess::Outcome Run(std::vector<std::string> args) {
    return ChildProcess::Run(RestServerOptions(std::move(args), dir_.path()));
  }
  test_support::TempDir dir_;
};

TEST_F(BackupCommand, CopiesTheDatabaseWhileAnotherConnectionWritesToIt) {
  auto db = platform::sqlite::OpenOrFail(dir_.Join("live.db"));
  ASSERT_NE(db, nullptr);
  ASSERT_FALSE(platform::sqlite::CreateEntries(*db));
  for (int64_t n = 1; n <= 1000; ++n) ASSERT_FALSE(platform::sqlite::AddEntry(*db, n));
  std::jthread writer([&db](std::stop_token stop) {
    for (int64_t n = 1001; !stop.stop_requested(); ++n) {
      if (platform::sqlite::AddEntry(*db, n)) return;
    }
  });

  // The database named in the configuration file, as `serve` reads it.
  dir_.WriteFile("config.yaml", "storage:\n  path: " + dir_.Join("live.db") + "\n");
  ChildProcess::Outcome r = Run({"backup", "--config", dir_.Join("config.yaml"), dir_.Join("copy.db")});
  writer.request_stop();
  writer.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, AllOf(HasSubstr("Database backed up"), HasSubstr(dir_.Join("copy.db"))));
  EXPECT_GE(platform::sqlite::CheckCopy(dir_.Join("copy.db")), 1000);
}

TEST_F(BackupCommand, FailsClearlyWithoutADatabase) {
  ChildProcess::Outcome none = Run({"backup", dir_.Join("copy.db")});
  EXPECT_EQ(none.status, 255);
  EXPECT_THAT(none.err, HasSubstr("Nothing to back up: storage.path is empty"));

  ChildProcess::Outcome missing = Run({"backup", "--storage-path", dir_.Join("missing.db"), dir_.Join("copy.db")});
  EXPECT_EQ(missing.status, 255);
  EXPECT_THAT(missing.err, AllOf(HasSubstr("Failed to open the database for backup"),
                                 HasSubstr("open database " + dir_.Join("missing.db"))));
  EXPECT_FALSE(std::filesystem::exists(dir_.Join("missing.db"))) << "a backup creates no database";
  EXPECT_FALSE(std::filesystem::exists(dir_.Join("copy.db")));

  ChildProcess::Outcome noFile = Run({"backup"});
  EXPECT_EQ(noFile.status, 1);
  EXPECT_THAT(noFile.err, HasSubstr("file is required"));
}

}  // namespace
}  // namespace app::cmd
