// Many threads on one tenant: different tables and the same ones, store creation races,
// and user deletion racing template writes. Meant to run under ThreadSanitizer; the
// loggers here write nothing (apart from the creation test's capture), so that a logging
// lock cannot hide a missing table lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/storage/manager.h"
#include "model/json.h"
#include "storage_fixture.h"

namespace app::storage {
namespace {

using testing::MakeFace;
using testing::MakeFingerprint;
using testing::MakePunch;
using testing::MakeUser;

// Runs fn(i) on n threads released together.
template <class Fn>
void RunTogether(int n, Fn fn) {
  std::latch start(n);
  std::vector<std::jthread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      fn(i);
    });
  }
}

TEST(TenantStoreConcurrency, OneStorePerTenantUnderConcurrentFirstUse) {
  auto [logger, capture] = platform::log::NewCaptureLogger(platform::log::Level::kDebug);
  Manager manager(logger);
  constexpr int kThreads = 8;
  for (const std::string tenant : {"a.example", "b.example", "c.example"}) {
    std::vector<TenantStore*> seen(kThreads);
    const auto ctx = testing::TenantContext(tenant);
    RunTogether(kThreads, [&](int i) {
      // Half resolve through the context (a REST-like read), half by tenant ID.
      if (i % 2 == 0) {
        seen[i] = &manager.GetTenantStoreByTenantID(tenant);
      } else {
        (void)manager.GetUsers(ctx);
        seen[i] = *manager.GetTenantStoreFromContext(ctx);
      }
    });
    EXPECT_EQ(std::set<TenantStore*>(seen.begin(), seen.end()).size(), 1u) << tenant;
  }
  // One creation line per tenant.
  std::vector<std::string> created;
  for (const auto& entry : capture->WithMessage("Created new tenant store")) created.push_back(*entry.Field("tenant"));
  EXPECT_THAT(created, ::testing::UnorderedElementsAre("a.example", "b.example", "c.example"));
  EXPECT_THAT(manager.GetTenants(), ::testing::UnorderedElementsAre("a.example", "b.example", "c.example"));
}

TEST(TenantStoreConcurrency, WritersAndReadersOnEveryTable) {
  Manager manager{platform::log::Logger()};
  const auto ctx = testing::TenantContext("acme.example");
  constexpr int kWriters = 4;
  constexpr int kRounds = 300;
  std::atomic<int> writersLeft{kWriters};

  RunTogether(kWriters + 2, [&](int i) {
    if (i < kWriters) {
      // Writer i: its own device and users, plus shared keys every writer touches.
      const std::string sn = "SN" + std::to_string(i);
      for (int r = 0; r < kRounds; ++r) {
        const std::string pin = std::to_string(i * kRounds + r);
        model::DeviceInfo info;
        info.FirmwareVersion = "v" + std::to_string(r);
        manager.UpdateDevice(ctx, sn, info, true);
        manager.UpdateDeviceStatus(ctx, "SHARED", true);
        manager.UpdateStamp(ctx, r % 2 ? sn : "SHARED", "ATTLOG", r);
        manager.AddOrUpdateUser(ctx, MakeUser(pin, "n"));
        manager.AddOrUpdateUser(ctx, MakeUser("shared", std::to_string(i)));
        manager.AddOrUpdateFingerprint(ctx, MakeFingerprint(pin, r % 10, "T"));
        manager.AddOrUpdateFingerprint(ctx, MakeFingerprint("shared", r % 10, std::to_string(i)));
        manager.AddOrUpdateFace(ctx, MakeFace("shared", r % 3, "F"));
        const std::vector<model::AttendanceRecord> punches{MakePunch(sn, r), MakePunch(sn, r)};
        manager.AddAttendanceRecords(ctx, sn, punches);
        manager.AddAttendanceRecords(ctx, "SHARED", punches);
        model::OperationLog op;
        manager.AddOperationLogs(ctx, r % 2 ? sn : "SHARED", {&op, 1});
        manager.AddOrUpdateWorkcode(ctx, "W" + std::to_string(r % 5), sn, "");
        manager.AddOrUpdateAccessGroup(ctx, std::to_string(r % 5), sn);
        if (r % 3 == 0) {
          EXPECT_TRUE(manager.DeleteFingerprint(ctx, pin, r % 10).ok());
        }
        if (r % 7 == 0) {
          EXPECT_TRUE(manager.DeleteWorkcode(ctx, "W" + std::to_string(r % 5)).ok());
        }
      }
      writersLeft.fetch_sub(1);
    } else {
      // Readers: every listing, and the device JSON, whose stamps are read while written.
      while (writersLeft.load() > 0) {
        for (const Device& d : manager.GetDevices(ctx)) (void)model::ToJSON(d);
        (void)manager.GetDevice(ctx, "SHARED");
        (void)manager.GetStamps(ctx, "SHARED")->Snapshot();
        (void)manager.GetUsers(ctx);
        (void)manager.GetUser(ctx, "shared");
        (void)manager.GetUserFingerprints(ctx, "shared");
        (void)manager.GetFingerprint(ctx, "shared", 3);
        (void)manager.GetAllAttendanceRecords(ctx);
        (void)manager.GetCommandByID(ctx, "1");
        (void)manager.GetWorkcodes(ctx);
        (void)manager.GetWorkcode(ctx, "W1");
        (void)manager.GetTenants();
      }
    }
  });

  // Nothing written was lost (each upload holds its punch twice, which is stored once).
  EXPECT_EQ(manager.GetAllAttendanceRecords(ctx).size(), 2u * kWriters * kRounds);
  EXPECT_EQ(manager.GetUsers(ctx).size(), 1u + kWriters * kRounds);
  EXPECT_EQ(manager.GetDevices(ctx).size(), 1u + kWriters);
  EXPECT_EQ(manager.GetUserFingerprints(ctx, "shared").size(), 10u);
  EXPECT_EQ(manager.GetStamps(ctx, "SN1")->Get("ATTLOG"), kRounds - 1);
}

TEST(TenantStoreConcurrency, DeleteUserRacesTemplateWrites) {
  Manager manager{platform::log::Logger()};
  const auto ctx = testing::TenantContext("acme.example");
  constexpr int kRounds = 500;
  for (int r = 0; r < kRounds; ++r) {
    const std::string pin = std::to_string(r);
    manager.AddOrUpdateUser(ctx, MakeUser(pin, "n"));
    manager.AddOrUpdateFingerprint(ctx, MakeFingerprint(pin, 0, "T"));
    RunTogether(3, [&](int i) {
      switch (i) {
        case 0: EXPECT_TRUE(*manager.DeleteUser(ctx, pin)); break;
        case 1: manager.AddOrUpdateFingerprint(ctx, MakeFingerprint(pin, 1, "T")); break;
        default: manager.AddOrUpdateFace(ctx, MakeFace(pin, 0, "F")); break;
      }
    });
    // The user is gone; finger 0 went with it; finger 1 survives only if it came after.
    EXPECT_FALSE(manager.GetUser(ctx, pin).has_value());
    EXPECT_FALSE(manager.GetFingerprint(ctx, pin, 0).has_value());
    for (const model::Fingerprint& fp : manager.GetUserFingerprints(ctx, pin)) EXPECT_EQ(fp.FingerID, 1);
  }
}

TEST(TenantStoreConcurrency, ABatchSentByManyThreadsAtOnceIsStoredOnce) {
  Manager manager{platform::log::Logger()};
  const auto ctx = testing::TenantContext("acme.example");
  constexpr int kThreads = 6;
  constexpr int kPunches = 3000;
  // Every thread sends the same punches for SN1, in overlapping batches, and its own for
  // a device of its own; each stored punch is committed by exactly one upload.
  std::vector<model::AttendanceRecord> shared;
  for (int i = 0; i < kPunches; ++i) shared.push_back(MakePunch(std::to_string(i % 50), i));
  std::atomic<int> committed{0};
  RunTogether(kThreads, [&](int t) {
    const std::string own = "OWN" + std::to_string(t);
    for (int first = 0; first < kPunches; first += 100) {
      const auto batch = std::span(shared).subspan(first, std::min(150, kPunches - first));
      manager.AddAttendanceRecords(ctx, "SN1", batch, [&](auto fresh) {
        committed += static_cast<int>(fresh.size());
        return platform::Error();
      });
      manager.AddAttendanceRecords(ctx, own, batch);
      (void)manager.GetAllAttendanceRecords(ctx);
    }
  });
  EXPECT_EQ(committed.load(), kPunches);
  size_t stored = 0;
  manager.VisitAttendanceRecords(ctx, 1000, [&](std::span<const model::AttendanceRecord> batch) {
    stored += batch.size();
    return true;
  });
  EXPECT_EQ(stored, static_cast<size_t>(kPunches) * (kThreads + 1));
}

TEST(TenantStoreConcurrency, AnUploadInItsCommitStepHoldsBackOnlyItsOwnDevice) {
  Manager manager{platform::log::Logger()};
  const auto ctx = testing::TenantContext("acme.example");
  std::latch committing(1);
  std::latch othersDone(1);
  std::jthread slow([&] {
    manager.AddAttendanceRecords(ctx, "SLOW", std::vector{MakePunch("1", 0)}, [&](auto) {
      committing.count_down();
      othersDone.wait();
      return platform::Error();
    });
  });
  committing.wait();
  // While SLOW's upload sits in its commit step: another device uploads, readers read.
  manager.AddAttendanceRecords(ctx, "OTHER", std::vector{MakePunch("1", 0)});
  EXPECT_EQ(manager.GetAllAttendanceRecords(ctx).size(), 1u);
  size_t visited = 0;
  manager.VisitAttendanceRecords(ctx, 10, [&](auto batch) {
    visited += batch.size();
    return true;
  });
  EXPECT_EQ(visited, 1u);
  othersDone.count_down();
  slow.join();
  EXPECT_EQ(manager.GetAllAttendanceRecords(ctx).size(), 2u);
}

}  // namespace
}  // namespace app::storage
