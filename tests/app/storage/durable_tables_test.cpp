// The tenant stores over a real database file: every table written through the journal
// reads back into a new manager as it was, and a write the database refuses changes
// nothing in memory and returns the error.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/storage/database.h"
#include "app/storage/journal.h"
#include "app/storage/load.h"
#include "app/storage/manager.h"
#include "app/storage/record_codec.h"
#include "model/json.h"
#include "platform/log/logger.h"
#include "platform/sqlite/group_commit.h"
#include "storage_fixture.h"
#include "support/temp_dir.h"

namespace app::storage {
namespace {

using namespace testing;  // the storage fixture's helpers
using platform::sqlite::Database;
using platform::sqlite::GroupCommitter;

// A manager writing through a journal into the file at path.
struct DurableManager {
  explicit DurableManager(const std::string& path, std::shared_ptr<const platform::Clock> clock)
      : manager(platform::log::Logger(), std::move(clock)), secrets(*SecretBox::OpenOrCreate(path + ".key")) {
    auto db = OpenStorageDatabase(path, platform::sqlite::Sync::kNormal);
    EXPECT_TRUE(db.ok()) << db.error().Text();
    EXPECT_FALSE(LoadTenantTables(**db, manager, secrets));
    committer = std::make_unique<GroupCommitter>(std::move(*db), platform::log::Logger());
    journal = std::make_unique<Journal>(*committer, secrets);
    manager.AttachJournal(journal.get());
  }
  // Lets the writer finish and closes the database (the manager stays readable).
  void Close() {
    journal.reset();
    committer.reset();
  }
  Manager manager;
  SecretBox secrets;
  std::unique_ptr<GroupCommitter> committer;
  std::unique_ptr<Journal> journal;
};

// Everything a tenant's listings show, as JSON in listing order.
std::map<std::string, std::string> Listings(Manager& m, const platform::Context& ctx) {
  std::map<std::string, std::string> out;
  auto collect = [&](const std::string& name) {
    return [&out, name](auto batch) {
      for (const auto& record : batch) out[name] += model::ToJSON(record) + "\n";
      return true;
    };
  };
  m.VisitDevices(ctx, 2, collect("devices"));
  m.VisitUsers(ctx, 2, collect("users"));
  for (const model::User& u : m.GetUsers(ctx)) m.VisitUserFingerprints(ctx, u.PIN, 2, collect("fingers " + u.PIN));
  m.VisitUserFingerprints(ctx, "no user", 2, collect("fingers of no user"));
  m.VisitWorkcodes(ctx, 2, collect("workcodes"));
  m.VisitAttendanceRecords(ctx, 3, collect("punches"));
  for (const Device& d : m.GetDevices(ctx)) {
    out["stamps " + d.SerialNumber] = model::String(m.GetStamps(ctx, d.SerialNumber).get());
  }
  return out;
}

// The listings with the lines of each sorted.
std::map<std::string, std::string> Sorted(std::map<std::string, std::string> listings) {
  for (auto& [name, text] : listings) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    text.clear();
    for (const std::string& line : lines) text += line + "\n";
  }
  return listings;
}

class DurableTables : public StorageTest {
 protected:
  test_support::TempDir dir_;
  const std::string path_ = dir_.Join("store.db");
  const platform::Context other_ = TenantContext("other.example");
};

TEST_F(DurableTables, EveryTableReadsBackAsItWas) {
  DurableManager first(path_, clock_);
  Manager& m = first.manager;
  for (const platform::Context& ctx : {ctx_, other_}) {
    model::DeviceInfo info;
    info.DeviceName = "Door";
    info.FirmwareVersion = "Ver 8";
    info.PushCommKey = "never stored";
    info.Stamps = m.GetStamps(ctx, "SN1");
    m.UpdateDevice(ctx, "SN1", info, true);
    clock_->Advance(std::chrono::seconds(5));
    m.UpdateDeviceStatus(ctx, "SN2", true);  // a record with just the serial number and stamps
    m.UpdateStamp(ctx, "SN1", "ATTLOG", 120);
    m.UpdateStamp(ctx, "SN1", "FP", 7);
    m.UpdateStamp(ctx, "SN2", "OPERLOG", 9);
    for (int i = 0; i < 20; ++i) {
      ASSERT_FALSE(m.AddOrUpdateUser(ctx, MakeUser(std::to_string(i), "User " + std::to_string(i))));
    }
    model::User renamed = MakeUser("3", "Renamed");
    renamed.Password = "pw-of-user-3";
    ASSERT_FALSE(m.AddOrUpdateUser(ctx, renamed));
    const model::Fingerprint fps[] = {MakeFingerprint("3", 0, "AAAA"), MakeFingerprint("3", 1, "BBBB"),
                                      MakeFingerprint("4", 0, "CCCC"), MakeFingerprint("no user", 2, "DDDD")};
    ASSERT_FALSE(m.AddOrUpdateFingerprints(ctx, fps));
    ASSERT_FALSE(m.AddOrUpdateFingerprint(ctx, MakeFingerprint("3", 0, "EEEE")));
    ASSERT_FALSE(m.AddOrUpdateFace(ctx, MakeFace("3", 50, "FACE")));
    ASSERT_FALSE(m.AddOrUpdateFace(ctx, MakeFace("5", 50, "GONE")));
    for (int i = 0; i < 6; ++i) {
      ASSERT_FALSE(m.AddOrUpdateWorkcode(ctx, "W" + std::to_string(i), "Work", "<&>"));
    }
    ASSERT_FALSE(m.AddOrUpdateAccessGroup(ctx, "1", "Staff"));
    std::vector<model::AttendanceRecord> punches;
    for (int i = 0; i < 50; ++i) punches.push_back(MakePunch(std::to_string(i % 7), i * 60, i % 3));
    ASSERT_FALSE(m.AddAttendanceRecords(ctx, "SN1", punches).error);
    ASSERT_FALSE(m.AddAttendanceRecords(ctx, "SN2", std::span(punches).first(5)).error);
    punches.push_back(MakePunch("new", 1));
    EXPECT_EQ(m.AddAttendanceRecords(ctx, "SN1", punches).fresh.size(), 1u) << "the rest are stored already";
    const model::OperationLog logs[] = {{4, 14, kStart, 1, 2, 3, 4}};
    ASSERT_FALSE(m.AddOperationLogs(ctx, "SN1", logs));
  }
  const auto before = Listings(m, ctx_);
  // Deletes in one tenant; the listings of the other read back byte for byte, those of
  // this one with the same records (a hash-ordered listing is in an order that a delete
  // may change, which reading back does not repeat).
  ASSERT_TRUE(*m.DeleteFingerprint(other_, "3", 1));
  ASSERT_TRUE(*m.DeleteUser(other_, "5"));
  ASSERT_TRUE(*m.DeleteWorkcode(other_, "W5"));
  const auto otherAfterDeletes = Sorted(Listings(m, other_));
  first.Close();
  EXPECT_NE(before.at("devices").find("\"lastSeen\""), std::string::npos);
  EXPECT_EQ(otherAfterDeletes.at("users").find("\"5\""), std::string::npos);

  DurableManager second(path_, clock_);
  EXPECT_EQ(Listings(second.manager, ctx_), before);
  EXPECT_EQ(Sorted(Listings(second.manager, other_)), otherAfterDeletes);
  EXPECT_EQ(second.manager.GetDevice(ctx_, "SN1")->PushCommKey, "");
  EXPECT_EQ(second.manager.GetUser(ctx_, "3")->Password, "pw-of-user-3");
  // The duplicate index came back with the punches.
  EXPECT_TRUE(second.manager.AddAttendanceRecords(ctx_, "SN1", std::vector{MakePunch("0", 0, 0)}).fresh.empty());

  // Operation logs and access groups are never read back by the store: the rows hold them.
  second.Close();
  auto db = Database::Open(path_, {.readOnly = true, .create = false});
  ASSERT_TRUE(db.ok());
  auto rows = (*db)->Prepare("SELECT logs FROM operation_log_batches WHERE tenant = 'acme.example'");
  ASSERT_TRUE(rows.ok() && *rows->Step());
  std::vector<model::OperationLog> logs;
  ASSERT_FALSE(DecodeOperationLogs(rows->Blob(0), logs));
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].Who, 14);
  auto groups = (*db)->Prepare("SELECT count(*) FROM access_groups");
  ASSERT_TRUE(groups.ok() && *groups->Step());
  EXPECT_EQ(groups->Int64(0), 2);
  // The password is sealed in the file, and does not open without the key beside it.
  auto user = (*db)->Prepare("SELECT record FROM users WHERE pin = '3'");
  ASSERT_TRUE(user.ok() && *user->Step());
  const auto record = user->Blob(0);
  EXPECT_EQ(std::string(record.begin(), record.end()).find("pw-of-user-3"), std::string::npos);
  db->reset();
  std::filesystem::remove(path_ + ".key");
  auto reopened = OpenStorageDatabase(path_, platform::sqlite::Sync::kNormal);
  ASSERT_TRUE(reopened.ok());
  Manager third{platform::log::Logger()};
  const platform::Error err = LoadTenantTables(**reopened, third, *SecretBox::OpenOrCreate(path_ + ".key"));
  ASSERT_TRUE(err);
  EXPECT_NE(err.Text().find(path_), std::string::npos) << err.Text();
  EXPECT_NE(err.Text().find("user 3"), std::string::npos) << err.Text();
}

TEST_F(DurableTables, AWriteTheDatabaseRefusesChangesNothing) {
  DurableManager durable(path_, clock_);
  Manager& m = durable.manager;
  ASSERT_FALSE(m.AddOrUpdateUser(ctx_, MakeUser("1", "Kept")));
  ASSERT_FALSE(m.AddOrUpdateWorkcode(ctx_, "W1", "Kept", ""));
  ASSERT_FALSE(m.AddOrUpdateFingerprint(ctx_, MakeFingerprint("1", 0, "KEPT")));
  const auto before = Listings(m, ctx_);

  // The file may not grow any more: every write needing a new page fails.
  auto pages = [](Database& db) -> platform::Error {
    auto count = db.Prepare("PRAGMA page_count");
    if (!count) return count.error();
    if (auto row = count->Step(); !row) return row.error();
    return db.SetMaxPageCount(count->Int64(0));
  };
  ASSERT_FALSE(durable.committer->RunExclusive(pages));
  const std::string big(64 * 1024, 'x');
  std::vector<model::AttendanceRecord> punches = {MakePunch(big, 1), MakePunch("2", 2)};
  AddedPunches added = m.AddAttendanceRecords(ctx_, "SN1", punches);
  EXPECT_TRUE(added.error);
  EXPECT_TRUE(added.fresh.empty());
  EXPECT_TRUE(m.AddOrUpdateUser(ctx_, MakeUser(big, "Refused")));
  EXPECT_TRUE(m.AddOrUpdateWorkcode(ctx_, big, "Refused", ""));
  EXPECT_TRUE(m.AddOrUpdateFingerprint(ctx_, MakeFingerprint("1", 1, big)));
  EXPECT_TRUE(m.AddOrUpdateFace(ctx_, MakeFace("1", 50, big)));
  EXPECT_TRUE(m.AddOperationLogs(ctx_, big, std::vector<model::OperationLog>(4000)));
  EXPECT_EQ(Listings(m, ctx_), before);

  // Room again: the same punches are fresh, nothing was half-stored.
  ASSERT_FALSE(durable.committer->RunExclusive([](Database& db) { return db.SetMaxPageCount(1 << 30); }));
  EXPECT_EQ(m.AddAttendanceRecords(ctx_, "SN1", punches).fresh.size(), 2u);
}

// Punches owed to the HR system outlive a restart until a push settles them; a claim alone
// (a push under way when the process ended) leaves them owed in the file.
TEST_F(DurableTables, OwedPunchesStayOwedAcrossARestartUntilSettled) {
  const std::vector<model::AttendanceRecord> batch = {MakePunch("1", 0), MakePunch("2", 60), MakePunch("3", 120)};
  const std::vector<uint32_t> all = {0, 1, 2};
  auto owedAfterRestart = [&] {
    DurableManager reopened(path_, clock_);
    auto store = reopened.manager.GetTenantStoreFromContext(ctx_);
    EXPECT_TRUE(store.ok());
    return (*store)->ClaimOwedPunches("SN1", batch, all);
  };
  {
    DurableManager durable(path_, clock_);
    TenantStore& store = **durable.manager.GetTenantStoreFromContext(ctx_);
    const std::vector<model::AttendanceRecord> owed = {batch[0], batch[2], batch[2]};
    ASSERT_FALSE(store.OwePunches("SN1", owed));
    EXPECT_EQ(store.ClaimOwedPunches("SN1", batch, all), (std::vector<uint32_t>{0, 2}));
    EXPECT_TRUE(store.ClaimOwedPunches("SN1", batch, all).empty());
    durable.Close();
  }
  EXPECT_EQ(owedAfterRestart(), (std::vector<uint32_t>{0, 2}));
  {
    DurableManager durable(path_, clock_);
    TenantStore& store = **durable.manager.GetTenantStoreFromContext(ctx_);
    EXPECT_EQ(store.ClaimOwedPunches("SN1", batch, all), (std::vector<uint32_t>{0, 2}));
    store.SettleOwedPunches("SN1", {batch[2]});
    durable.Close();
  }
  EXPECT_EQ(owedAfterRestart(), (std::vector<uint32_t>{0}));
}

// Writers on every table of one tenant at once, with readers: what the database holds
// afterwards is what memory held (the order of commits is the order of memory changes).
using DurableTablesConcurrency = DurableTables;

TEST_F(DurableTablesConcurrency, TheDatabaseEndsAsMemoryDoes) {
  DurableManager durable(path_, clock_);
  Manager& m = durable.manager;
  constexpr int kWriters = 4;
  constexpr int kRounds = 100;
  std::atomic<int> writersLeft{kWriters};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters + 1; ++i) {
    threads.emplace_back([&, i] {
      if (i == kWriters) {
        while (writersLeft.load() > 0) (void)Listings(m, ctx_);
        return;
      }
      const std::string sn = "SN" + std::to_string(i);
      for (int r = 0; r < kRounds; ++r) {
        model::DeviceInfo info;
        info.FirmwareVersion = "v" + std::to_string(r);
        m.UpdateDevice(ctx_, sn, info, true);
        m.UpdateDeviceStatus(ctx_, "SHARED", true);
        m.UpdateStamp(ctx_, "SHARED", "ATTLOG", i * kRounds + r);
        EXPECT_FALSE(m.AddOrUpdateUser(ctx_, MakeUser("shared", std::to_string(i * kRounds + r))));
        EXPECT_FALSE(m.AddOrUpdateUser(ctx_, MakeUser(std::to_string(i * kRounds + r), "n")));
        EXPECT_FALSE(m.AddOrUpdateFingerprint(ctx_, MakeFingerprint("shared", r % 4, std::to_string(i))));
        EXPECT_FALSE(m.AddOrUpdateWorkcode(ctx_, "W" + std::to_string(r % 5), sn, ""));
        if (r % 7 == 0) {
          EXPECT_TRUE(m.DeleteWorkcode(ctx_, "W" + std::to_string(r % 5)).ok());
        }
        const std::vector<model::AttendanceRecord> punches{MakePunch(sn, r), MakePunch("shared", i * kRounds + r)};
        EXPECT_FALSE(m.AddAttendanceRecords(ctx_, sn, punches).error);
        EXPECT_FALSE(m.AddAttendanceRecords(ctx_, "SHARED", punches).error);
        clock_->Advance(std::chrono::milliseconds(1));
      }
      writersLeft.fetch_sub(1);
    });
  }
  for (std::thread& t : threads) t.join();
  const auto before = Sorted(Listings(m, ctx_));
  durable.Close();
  EXPECT_EQ(m.GetAllAttendanceRecords(ctx_).size(), 4u * kWriters * kRounds);

  DurableManager second(path_, clock_);
  EXPECT_EQ(Sorted(Listings(second.manager, ctx_)), before);
}

}  // namespace
}  // namespace app::storage
