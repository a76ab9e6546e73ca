// Online backup while another connection keeps writing.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "backup_db.h"
#include "platform/sqlite/backup.h"
#include "support/temp_dir.h"

namespace platform::sqlite {
namespace {

TEST(BackupConcurrency, ACopyTakenWhileAnotherConnectionWritesIsAConsistentPrefix) {
  test_support::TempDir dir;
  const std::string path = dir.Join("live.db");
  auto writerDb = OpenOrFail(path);
  ASSERT_NE(writerDb, nullptr);
  ASSERT_FALSE(CreateEntries(*writerDb));
  // More pages than one backup step copies, so that writes land between steps.
  for (int64_t n = 1; n <= 3000; ++n) ASSERT_FALSE(AddEntry(*writerDb, n));

  std::atomic<int64_t> written{3000};
  // Stopped by its destructor, also when an assertion ends the test early.
  std::jthread writer([&](std::stop_token stop) {
    for (int64_t n = 3001; !stop.stop_requested(); ++n) {
      if (AddEntry(*writerDb, n)) break;
      written.store(n);
    }
  });
  auto reader = OpenOrFail(path, {.readOnly = true});
  ASSERT_NE(reader, nullptr);
  for (int round = 0; round < 3; ++round) {
    const int64_t before = written.load();
    if (Error err = Backup(*reader, dir.Join("copy.db"))) FAIL() << err.Text();
    const int64_t total = CheckCopy(dir.Join("copy.db"));
    EXPECT_GE(total, before);
    EXPECT_LE(total, written.load());
  }
  writer.request_stop();
  writer.join();
  EXPECT_FALSE(std::filesystem::exists(dir.Join("copy.db.partial")));
}

}  // namespace
}  // namespace platform::sqlite
