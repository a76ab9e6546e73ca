// A database written by the first schema version (a committed fixture made by this
// program) opens under the current schema and reads back every row it holds.
//
// To make the fixture again (only ever for a new file of a new version, never to change
// this one): ORVEX_WRITE_STORAGE_FIXTURE=<file> app_tests --gtest_filter='SchemaUpgrade.*'
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/storage/database.h"
#include "app/storage/journal.h"
#include "app/storage/load.h"
#include "app/storage/manager.h"
#include "app/storage/schema.h"
#include "model/json.h"
#include "platform/log/logger.h"
#include "platform/sqlite/group_commit.h"
#include "platform/sqlite/migrate.h"
#include "storage_fixture.h"
#include "support/temp_dir.h"

namespace app::storage {
namespace {

using namespace testing;  // the storage fixture's helpers
using platform::sqlite::Database;

const std::string kFixture = std::string(ORVEX_SOURCE_DIR) + "/tests/app/storage/fixtures/storage_v1.db";

// What the fixture holds: a few rows of every table of version 1, for two tenants.
void WriteVersionOneRows(const std::string& path) {
  auto db = Database::Open(path);
  ASSERT_TRUE(db.ok()) << db.error().Text();
  // Applies the first migration alone, so the file stays at version 1 however many migrations the
  // program knows. This has to come before the connection is moved into the committer.
  ASSERT_FALSE(platform::sqlite::Migrate(**db, SchemaMigrations().first(1)));
  platform::sqlite::GroupCommitter committer(std::move(*db), platform::log::Logger());
  const SecretBox secrets(std::array<uint8_t, SecretBox::kKeyBytes>{});
  Journal journal(committer, secrets);
  // The clock stands still at kStart, which is why the reading test can expect exactly that value
  // in LastSeen. The manager is declared after the journal it points to and is therefore destroyed
  // first.
  Manager m(platform::log::Logger(), std::make_shared<platform::ManualClock>(kStart));
  // Attached ahead of the first write, so that the rows below reach the file through the journal.
  m.AttachJournal(&journal);
  for (const char* host : {"acme.example", "local"}) {
    const platform::Context ctx = TenantContext(host);
    model::DeviceInfo info;
    info.DeviceName = "Door";
    info.FirmwareVersion = "Ver 8.0.4";
    info.Stamps = m.GetStamps(ctx, "V1SN");
    m.UpdateDevice(ctx, "V1SN", info, true);
    m.UpdateStamp(ctx, "V1SN", "ATTLOG", 100);
    ASSERT_FALSE(m.AddOrUpdateUser(ctx, model::User{"7", "Ann", "", "1", 1, "0001", 14, "", "", {"V1SN"}}));
    ASSERT_FALSE(m.AddOrUpdateUser(ctx, MakeUser("8", "Bob")));
    ASSERT_FALSE(m.AddOrUpdateFingerprint(ctx, MakeFingerprint("7", 0, "QUJD")));
    ASSERT_FALSE(m.AddOrUpdateFace(ctx, MakeFace("7", 50, "RkFD")));
    ASSERT_FALSE(m.AddOrUpdateWorkcode(ctx, "W1", "Day", "Day shift"));
    ASSERT_FALSE(m.AddOrUpdateAccessGroup(ctx, "1", "Staff"));
    // Two punches a minute apart, the second with status 1; the reading test relies on this order
    // and on that status.
    const model::AttendanceRecord punches[] = {MakePunch("7", 0), MakePunch("8", 60, 1)};
    ASSERT_FALSE(m.AddAttendanceRecords(ctx, "V1SN", punches).error);
    const model::OperationLog logs[] = {{4, 7, kStart, 0, 0, 0, 0}};
    ASSERT_FALSE(m.AddOperationLogs(ctx, "V1SN", logs));
  }
  // Queued writes must be in the database before it is rebuilt. In the statement that follows, the
  // order counts too: SQLite does not change the page size of a database in WAL mode, and a new
  // page_size takes effect only with the VACUUM.
  committer.Flush();
  // Small pages keep the committed file at a few KiB.
  ASSERT_FALSE(committer.RunExclusive(
      [](Database& d) { return d.Exec("PRAGMA journal_mode = DELETE; PRAGMA page_size = 512; VACUUM"); }));
}

TEST(SchemaUpgrade, AVersionOneFileOpensAndReadsBack) {
  if (const char* out = std::getenv("ORVEX_WRITE_STORAGE_FIXTURE")) {
    // A file left from an earlier run would be opened with its old rows, so it goes first.
    // GTEST_SKIP then ends the test before the reading part.
    std::filesystem::remove(out);
    WriteVersionOneRows(out);
    GTEST_SKIP() << "fixture written to " << out;
  }
  test_support::TempDir dir;
  const std::string path = dir.Join("v1.db");
  // Opening upgrades the file in place, so the test works on a copy and the committed fixture
  // stays at version 1.
  std::filesystem::copy_file(kFixture, path);
  {
    // Confirms that the copy really starts at version 1. The inner block closes this read-only
    // connection before the upgrade opens the file.
    auto before = Database::Open(path, {.readOnly = true, .create = false});
    ASSERT_TRUE(before.ok()) << before.error().Text();
    EXPECT_EQ(*(*before)->UserVersion(), 1);
  }
  auto db = OpenStorageDatabase(path, platform::sqlite::Sync::kNormal);
  ASSERT_TRUE(db.ok()) << db.error().Text();
  // The stored version equals the number of migrations applied: one after first(1), the full list
  // here.
  EXPECT_EQ(*(*db)->UserVersion(), static_cast<int64_t>(SchemaMigrations().size()));
  // A new manager without a journal; whatever it returns below was loaded from the file.
  Manager m{platform::log::Logger()};
  ASSERT_FALSE(LoadTenantTables(**db, m, SecretBox(std::array<uint8_t, SecretBox::kKeyBytes>{})));

  for (const char* host : {"acme.example", "local"}) {
    // Both tenants hold the same serial number and PINs, so each lookup depends on the host in the
    // context.
    const platform::Context ctx = TenantContext(host);
    auto device = m.GetDevice(ctx, "V1SN");
    ASSERT_TRUE(device.has_value()) << host;
    EXPECT_EQ(device->DeviceName, "Door");
    EXPECT_TRUE(device->Connected);
    EXPECT_EQ(device->LastSeen, kStart);
    ASSERT_NE(device->Stamps, nullptr);
    EXPECT_EQ(device->Stamps->Get("ATTLOG"), 100);
    EXPECT_EQ(model::ToJSON(*m.GetUser(ctx, "7")),
              R"({"pin":"7","name":"Ann","card":"1","group":1,"timeZone":"0001","privilege":14,"assignedDeviceSNs":["V1SN"]})");
    EXPECT_TRUE(m.GetUser(ctx, "8").has_value());
    EXPECT_EQ(m.GetFingerprint(ctx, "7", 0)->Template, "QUJD");
    EXPECT_EQ(model::ToJSON(*m.GetWorkcode(ctx, "W1")), model::ToJSON(model::Workcode{"W1", "Day", "Day shift"}));
    const auto punches = m.GetAllAttendanceRecords(ctx);
    ASSERT_EQ(punches.size(), 2u);
    EXPECT_EQ(punches[1].PIN, "8");
    EXPECT_EQ(punches[1].Status, 1);
  }
}

}  // namespace
}  // namespace app::storage
