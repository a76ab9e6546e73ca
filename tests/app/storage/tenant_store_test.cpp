/*
 * Drives a Manager through its per-tenant tables and checks both what the getters return
 * afterwards and what was logged on the way. Every fixture derives from StorageTest, which builds
 * a new manager, manual clock and capture logger for each test, so no state passes from one test
 * to the next. Batched walks are compared with the matching full listing, which fixes their order
 * as well as their content. Log entries pile up during a test, so a check on them either allows
 * for earlier calls or follows a Clear().
 */
#include "app/storage/tenant_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "model/json.h"
#include "storage_fixture.h"

namespace app::storage {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using testing::MakeFace;
using testing::MakeFingerprint;
using testing::MakePunch;
using testing::MakeUser;
namespace log = platform::log;

// Records compare by their JSON form: every written field, in order.
template <class T>
std::vector<std::string> AsJSON(const std::vector<T>& list) {
  // Keeps the order of the list, so callers can demand an exact order with EXPECT_EQ or
  // ElementsAre, or ignore it with UnorderedElementsAre.
  std::vector<std::string> out;
  for (const T& item : list) out.push_back(model::ToJSON(item));
  return out;
}
// For a single record. A vector matches both templates, and overload resolution prefers the more
// specialised one above.
template <class T>
std::string AsJSON(const T& item) {
  return model::ToJSON(item);
}

// Adds nothing to StorageTest; it only groups the tests on users, their templates and the keyed
// tables under one suite name.
class StorageUsers : public testing::StorageTest {};

TEST_F(StorageUsers, UserIsReplacedWholeAndHandedOutAsCopy) {
  model::User first = MakeUser("1", "Ann");
  // The card and the device list exist only in the first version of the user. If the second write
  // merged fields instead of replacing the record, they would show up in the JSON below.
  first.Card = "C1";
  first.AssignedDeviceSNs = {"SN1"};
  manager_->AddOrUpdateUser(ctx_, first);
  manager_->AddOrUpdateUser(ctx_, MakeUser("1", "Anna"));
  manager_->AddOrUpdateUser(ctx_, MakeUser("2", "Bob"));

  auto user = manager_->GetUser(ctx_, "1");
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(AsJSON(*user), R"({"pin":"1","name":"Anna"})");
  // Changes the returned object only; the next read must still give "Anna".
  user->Name = "changed";
  EXPECT_EQ(manager_->GetUser(ctx_, "1")->Name, "Anna");
  EXPECT_FALSE(manager_->GetUser(ctx_, "3").has_value());
  EXPECT_THAT(AsJSON(manager_->GetUsers(ctx_)),
              UnorderedElementsAre(R"({"pin":"1","name":"Anna"})", R"({"pin":"2","name":"Bob"})"));
  EXPECT_EQ(capture_->Count("User added/updated in storage"), 3u);
  // Replacing a user logs the same message as adding one, so the three writes give three entries
  // and index 2 is the one for PIN 2.
  EXPECT_EQ(capture_->WithMessage("User added/updated in storage")[2].Field("pin"), "2");
}

TEST_F(StorageUsers, DeleteUserRemovesItsTemplatesOnly) {
  manager_->AddOrUpdateUser(ctx_, MakeUser("1", "Ann"));
  manager_->AddOrUpdateUser(ctx_, MakeUser("2", "Bob"));
  manager_->AddOrUpdateFingerprint(ctx_, MakeFingerprint("1", 0, "T10"));
  manager_->AddOrUpdateFingerprint(ctx_, MakeFingerprint("1", 6, "T16"));
  // The same finger number as one of user 1's, so a deletion that did not go by PIN would remove
  // it as well.
  manager_->AddOrUpdateFingerprint(ctx_, MakeFingerprint("2", 0, "T20"));
  manager_->AddOrUpdateFace(ctx_, MakeFace("1", 0, "F10"));

  // DeleteUser returns a result around a bool: the star reads whether a user was deleted, which is
  // separate from whether the call failed.
  EXPECT_TRUE(*manager_->DeleteUser(ctx_, "1"));
  EXPECT_EQ(Only("User and related data deleted from storage").Field("pin"), "1");
  EXPECT_FALSE(manager_->GetUser(ctx_, "1").has_value());
  EXPECT_THAT(manager_->GetUserFingerprints(ctx_, "1"), IsEmpty());
  EXPECT_FALSE(manager_->GetFingerprint(ctx_, "1", 0).has_value());
  EXPECT_TRUE(manager_->GetFingerprint(ctx_, "2", 0).has_value());
  EXPECT_TRUE(manager_->GetUser(ctx_, "2").has_value());

  // Drops the entries of the calls above, so that the check below sees only the second deletion,
  // which finds nothing and must log nothing.
  capture_->Clear();
  EXPECT_FALSE(*manager_->DeleteUser(ctx_, "1"));
  EXPECT_THAT(capture_->Entries(), IsEmpty());
}

TEST_F(StorageUsers, DeleteUserWithoutUserRecordKeepsTemplates) {
  // Templates may arrive before (or without) their user; only a known user is deleted.
  manager_->AddOrUpdateFingerprint(ctx_, MakeFingerprint("9", 1, "T"));
  // An unknown user gives false, not an error, and the deletion must not reach the templates
  // stored under that PIN.
  EXPECT_FALSE(*manager_->DeleteUser(ctx_, "9"));
  EXPECT_TRUE(manager_->GetFingerprint(ctx_, "9", 1).has_value());
}

TEST_F(StorageUsers, FingerprintIsStoredPerFingerAndReplaced) {
  manager_->AddOrUpdateFingerprint(ctx_, MakeFingerprint("1", 6, "old"));
  manager_->AddOrUpdateFingerprint(ctx_, MakeFingerprint("1", 6, "new"));
  // Finger 0 is an ordinary key, not a sign for "no finger". The sizes 3 and 4 expected below are
  // the template lengths that MakeFingerprint fills in.
  manager_->AddOrUpdateFingerprint(ctx_, MakeFingerprint("1", 0, "zero"));

  auto fp = manager_->GetFingerprint(ctx_, "1", 6);
  ASSERT_TRUE(fp.has_value());
  EXPECT_EQ(fp->Template, "new");
  EXPECT_THAT(AsJSON(manager_->GetUserFingerprints(ctx_, "1")),
              UnorderedElementsAre(R"({"pin":"1","fingerId":6,"size":3,"template":"new"})",
                                   R"({"pin":"1","fingerId":0,"size":4,"template":"zero"})"));
  EXPECT_FALSE(manager_->GetFingerprint(ctx_, "1", 5).has_value());
  EXPECT_FALSE(manager_->GetFingerprint(ctx_, "2", 6).has_value());
  EXPECT_THAT(manager_->GetUserFingerprints(ctx_, "2"), IsEmpty());
  auto last = capture_->WithMessage("Fingerprint added/updated in storage").back();
  EXPECT_EQ(last.fields, (std::vector<std::pair<std::string, std::string>>{{"pin", "1"}, {"fingerID", "0"}}));
}

TEST_F(StorageUsers, DeleteFingerprintCases) {
  manager_->AddOrUpdateFingerprint(ctx_, MakeFingerprint("1", 6, "T"));
  // The cases run in order against one store: the third removes the only fingerprint, and the
  // fourth repeats the same key to show that a second deletion returns false.
  struct Case {
    const char* name;
    std::string pin;
    int64_t finger;
    bool deleted;
  } cases[] = {
      {"unknown PIN", "2", 6, false},
      {"unknown finger", "1", 5, false},
      {"last finger", "1", 6, true},
      {"already deleted", "1", 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case looks at its own log entries only; without this the deletion logged by the third
    // case would fail the fourth.
    capture_->Clear();
    EXPECT_EQ(*manager_->DeleteFingerprint(ctx_, c.pin, c.finger), c.deleted);
    if (c.deleted) {
      EXPECT_EQ(Only("Fingerprint deleted from storage").fields,
                (std::vector<std::pair<std::string, std::string>>{{"pin", c.pin}, {"fingerID", "6"}}));
    } else {
      EXPECT_THAT(capture_->Entries(), IsEmpty());
    }
  }
  EXPECT_THAT(manager_->GetUserFingerprints(ctx_, "1"), IsEmpty());
}

TEST_F(StorageUsers, PhotosAndFacesAreLogged) {
  model::UserPhoto photo;
  photo.PIN = "4";
  photo.Content = "photo-bytes";
  manager_->AddOrUpdateUserPhoto(ctx_, photo);
  manager_->AddOrUpdateFace(ctx_, MakeFace("4", 2, "F"));
  // Only() fails unless there is exactly one such entry, so each write must be logged once.
  EXPECT_EQ(Only("User photo added/updated in storage").Field("pin"), "4");
  EXPECT_EQ(Only("Face added/updated in storage").fields,
            (std::vector<std::pair<std::string, std::string>>{{"pin", "4"}, {"faceID", "2"}}));
}

// Every record that visit hands over, in order, as JSON; checks the batch sizes.
template <class T, class Visit>
std::vector<std::string> Visited(size_t batchSize, Visit visit) {
  // Each record is turned into a string inside the callback, so nothing refers to the span after
  // the visitor returns. T has to be named by the caller, while Visit is deduced.
  std::vector<std::string> seen;
  visit(batchSize, [&](std::span<const T> batch) {
    EXPECT_LE(batch.size(), batchSize);
    EXPECT_FALSE(batch.empty());
    for (const T& record : batch) seen.push_back(AsJSON(record));
    return true;
  });
  return seen;
}

TEST_F(StorageUsers, KeyedTablesAreVisitedInBatchesInTheOrderOfTheirLists) {
  constexpr int kRecords = 2500;
  for (int i = 0; i < kRecords; ++i) {
    const std::string n = std::to_string(i);
    manager_->AddOrUpdateUser(ctx_, MakeUser(n, "Name " + n));
    manager_->AddOrUpdateWorkcode(ctx_, n, "Work " + n, "");
    // All 2500 fingerprints go under PIN 1 with finger numbers 0 to 2499, which gives one user a
    // list long enough to need several batches. Devices are added for every hundredth i, 25 in
    // all.
    model::Fingerprint fp;
    fp.PIN = "1";
    fp.FingerID = i;
    manager_->AddOrUpdateFingerprint(ctx_, fp);
    if (i % 100 == 0) manager_->UpdateDevice(ctx_, "SN" + n, model::DeviceInfo{}, true);
  }
  // For 2500 records, size 1 gives one record per batch, 977 gives 977, 977 and 546, and 100000
  // takes everything in one batch.
  for (size_t batchSize : {size_t{1}, size_t{977}, size_t{100000}}) {
    SCOPED_TRACE(batchSize);
    using namespace std::placeholders;
    // The bind fixes the manager and the context and leaves the batch size and the visitor open,
    // which are the two arguments Visited passes. EXPECT_EQ on the vectors demands the same order
    // as GetUsers.
    EXPECT_EQ(Visited<model::User>(batchSize, std::bind(&Manager::VisitUsers, manager_.get(), ctx_, _1, _2)),
              AsJSON(manager_->GetUsers(ctx_)));
    EXPECT_EQ(Visited<model::Workcode>(batchSize, std::bind(&Manager::VisitWorkcodes, manager_.get(), ctx_, _1, _2)),
              AsJSON(manager_->GetWorkcodes(ctx_)));
    EXPECT_EQ(Visited<Device>(batchSize, std::bind(&Manager::VisitDevices, manager_.get(), ctx_, _1, _2)),
              AsJSON(manager_->GetDevices(ctx_)));
    EXPECT_EQ(Visited<model::Fingerprint>(
                  batchSize, std::bind(&Manager::VisitUserFingerprints, manager_.get(), ctx_, "1", _1, _2)),
              AsJSON(manager_->GetUserFingerprints(ctx_, "1")));
  }
  // For a PIN without fingerprints the walk must end without handing over a record; an empty batch
  // would fail the check in Visited.
  EXPECT_TRUE(Visited<model::Fingerprint>(
                  10, [&](size_t b, const auto& v) { manager_->VisitUserFingerprints(ctx_, "none", b, v); })
                  .empty());

  // Writes during the walk go on (no lock is held while the visitor runs); a user added
  // meanwhile is not included, one deleted before its batch is left out.
  std::vector<std::string> pins;
  manager_->VisitUsers(ctx_, 100, [&](std::span<const model::User> batch) {
    // True for the first batch only, so the late user is added and the 1250 even PINs are deleted
    // once, while the walk is under way.
    if (pins.empty()) {
      manager_->AddOrUpdateUser(ctx_, MakeUser("late", "L"));
      for (int i = 0; i < kRecords; ++i) {
        if (i % 2 == 0) {
          EXPECT_TRUE(manager_->DeleteUser(ctx_, std::to_string(i)).ok());
        }
      }
    }
    // Runs after the deletions, so the batch in hand must stay readable although some of its users
    // are no longer in the table.
    for (const model::User& u : batch) pins.push_back(u.PIN);
    return true;
  });
  EXPECT_EQ(std::count(pins.begin(), pins.end(), "late"), 0);
  // The first batch was handed over before the deletions and may hold up to 100 even PINs; later
  // batches can add only the 1250 odd ones. That makes at most 1350, and the bound is 1351.
  EXPECT_LT(pins.size(), static_cast<size_t>(kRecords) / 2 + 100 + 1);
}

class StorageAttendance : public testing::StorageTest {};

TEST_F(StorageAttendance, BatchesAppendInOrderAndDropDuplicates) {
  const std::vector<model::AttendanceRecord> first{MakePunch("1", 0), MakePunch("2", 1)};
  // Index 0 repeats a stored punch and index 2 repeats index 1 of the same batch, so only index 1
  // is new. The fresh list holds positions in the batch passed in, not records.
  const std::vector<model::AttendanceRecord> second{MakePunch("1", 0), MakePunch("3", 2), MakePunch("3", 2)};
  EXPECT_THAT(manager_->AddAttendanceRecords(ctx_, "SN1", first).fresh, ElementsAre(0u, 1u));
  const AddedPunches added = manager_->AddAttendanceRecords(ctx_, "SN1", second);
  EXPECT_THAT(added.fresh, ElementsAre(1u));
  EXPECT_FALSE(added.error);
  // The same punch from another device is another punch.
  EXPECT_THAT(manager_->AddAttendanceRecords(ctx_, "SN2", first).fresh, ElementsAre(0u, 1u));

  // Five punches: two and one from SN1, two from SN2. The comparison ignores order because the
  // test does not fix which device comes first.
  EXPECT_THAT(AsJSON(manager_->GetAllAttendanceRecords(ctx_)),
              UnorderedElementsAre(AsJSON(first[0]), AsJSON(first[1]), AsJSON(second[1]), AsJSON(first[0]),
                                   AsJSON(first[1])));
  auto logged = capture_->WithMessage("Attendance records added to storage");
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[0].level, log::Level::kDebug);
  EXPECT_EQ(logged[1].fields,
            (std::vector<std::pair<std::string, std::string>>{{"serialNumber", "SN1"}, {"count", "1"}}));
  // Counts both kinds of duplicate together, the one already stored and the one within the batch.
  EXPECT_EQ(Only("Duplicate attendance records dropped").fields,
            (std::vector<std::pair<std::string, std::string>>{{"serialNumber", "SN1"}, {"count", "2"}}));
}

TEST_F(StorageAttendance, ABatchOfOnlyDuplicatesStoresAndCommitsNothing) {
  const std::vector<model::AttendanceRecord> batch{MakePunch("1", 0), MakePunch("2", 1)};
  manager_->AddAttendanceRecords(ctx_, "SN1", batch);
  int commits = 0;
  const AddedPunches added = manager_->AddAttendanceRecords(ctx_, "SN1", batch, [&](auto) {
    ++commits;
    return platform::Error();
  });
  EXPECT_THAT(added.fresh, IsEmpty());
  EXPECT_FALSE(added.error);
  // With nothing fresh the commit step is skipped altogether; it is not called with an empty span.
  EXPECT_EQ(commits, 0);
  EXPECT_EQ(manager_->GetAllAttendanceRecords(ctx_).size(), 2u);
  EXPECT_EQ(capture_->Count("Attendance records added to storage"), 1u);
}

TEST_F(StorageAttendance, TheCommitStepGetsExactlyTheFreshPunchesBeforeTheyAreStored) {
  manager_->AddAttendanceRecords(ctx_, "SN1", std::vector{MakePunch("1", 0)});
  const std::vector<model::AttendanceRecord> batch{MakePunch("1", 0), MakePunch("2", 0), MakePunch("2", 0),
                                                   MakePunch("3", 0)};
  std::vector<std::string> committed;
  size_t storedDuringCommit = 0;
  const AddedPunches added =
      manager_->AddAttendanceRecords(ctx_, "SN1", batch, [&](std::span<const model::AttendanceRecord> fresh) {
        for (const auto& r : fresh) committed.push_back(AsJSON(r));
        // Reads the table from inside the commit step, which would hang if the upload held the
        // table's lock here. Only the punch stored at the start is visible.
        storedDuringCommit = manager_->GetAllAttendanceRecords(ctx_).size();
        return platform::Error();
      });
  // Index 0 is already stored and index 2 repeats index 1, which leaves 1 and 3. The commit step
  // receives these same two punches in batch order.
  EXPECT_THAT(added.fresh, ElementsAre(1u, 3u));
  EXPECT_THAT(committed, ElementsAre(AsJSON(batch[1]), AsJSON(batch[3])));
  EXPECT_EQ(storedDuringCommit, 1u) << "readers go on during the commit and do not see the batch yet";
  EXPECT_EQ(manager_->GetAllAttendanceRecords(ctx_).size(), 3u);
}

TEST_F(StorageAttendance, AFailedCommitStoresNothingAndTheResendStoresEachPunchOnce) {
  const std::vector<model::AttendanceRecord> batch{MakePunch("1", 0), MakePunch("2", 0), MakePunch("2", 0)};
  const platform::Error diskFull = platform::Error::New("disk full");
  // The commit step's error has to come back to the caller, with an empty fresh list, so that no
  // punch is taken for stored.
  const AddedPunches failed = manager_->AddAttendanceRecords(ctx_, "SN1", batch, [&](auto) { return diskFull; });
  EXPECT_TRUE(failed.error.Is(diskFull));
  EXPECT_THAT(failed.fresh, IsEmpty());
  EXPECT_THAT(manager_->GetAllAttendanceRecords(ctx_), IsEmpty());
  EXPECT_EQ(capture_->Count("Attendance records added to storage"), 0u);

  std::vector<std::string> committed;
  const AddedPunches resent = manager_->AddAttendanceRecords(ctx_, "SN1", batch, [&](auto fresh) {
    for (const auto& r : fresh) committed.push_back(AsJSON(r));
    return platform::Error();
  });
  // The failed attempt must not leave its punches marked as seen, or this resend would drop them
  // as duplicates and they would be lost. Index 2 is still dropped as a repeat of index 1.
  EXPECT_THAT(resent.fresh, ElementsAre(0u, 1u));
  EXPECT_THAT(committed, ElementsAre(AsJSON(batch[0]), AsJSON(batch[1])));
  EXPECT_THAT(AsJSON(manager_->GetAllAttendanceRecords(ctx_)), ElementsAre(AsJSON(batch[0]), AsJSON(batch[1])));
}

TEST_F(StorageAttendance, AnUnresolvedTenantStoresNothingAndCountsEveryPunchFresh) {
  int commits = 0;
  const AddedPunches added = manager_->AddAttendanceRecords(
      platform::Context::Background(), "SN1", std::vector{MakePunch("1", 0), MakePunch("1", 0)}, [&](auto) {
        ++commits;
        return platform::Error();
      });
  // Without a tenant there is no table to compare with, so even two equal punches both count as
  // fresh. The commit step does not run, and no tenant is created.
  EXPECT_THAT(added.fresh, ElementsAre(0u, 1u));
  EXPECT_EQ(commits, 0);
  EXPECT_FALSE(added.error);
  EXPECT_THAT(manager_->GetTenants(), IsEmpty());
}

TEST_F(StorageAttendance, EmptyBatchDoesNothing) {
  manager_->AddAttendanceRecords(ctx_, "SN1", {});
  manager_->AddOperationLogs(ctx_, "SN1", {});
  EXPECT_THAT(manager_->GetAllAttendanceRecords(ctx_), IsEmpty());
  EXPECT_EQ(capture_->Count("Attendance records added to storage"), 0u);
  EXPECT_EQ(capture_->Count("Operation logs added to storage"), 0u);
}

TEST_F(StorageAttendance, LongHistoriesKeepEachDevicesOrder) {
  // Enough punches per device to fill chunks of every size, the largest included, sent in
  // uneven batches.
  constexpr int kPerDevice = 40000;
  for (const std::string sn : {"A", "B"}) {
    std::vector<model::AttendanceRecord> batch;
    for (int i = 0; i < kPerDevice; ++i) {
      batch.push_back(MakePunch(sn, i));
      if (batch.size() == static_cast<size_t>(1 + i % 97)) {
        manager_->AddAttendanceRecords(ctx_, sn, batch);
        batch.clear();
      }
    }
    // Sends whatever the loop has left over; without it the total below would fall short.
    manager_->AddAttendanceRecords(ctx_, sn, batch);
  }

  auto all = manager_->GetAllAttendanceRecords(ctx_);
  ASSERT_EQ(all.size(), 2u * kPerDevice);
  // The next expected second for each device. MakePunch(sn, i) uses the serial number as the PIN
  // and lies i seconds after kStart, so each device must count up from 0 without a gap, wherever
  // its punches stand in the combined list.
  std::map<std::string, int64_t> next{{"A", 0}, {"B", 0}};
  for (const model::AttendanceRecord& r : all) {
    // An assertion that stops at the first wrong punch, since one gap would otherwise be reported
    // for the thousands that follow it.
    ASSERT_EQ(r.DateTime.Unix() - testing::kStart.Unix(), next[r.PIN]++) << r.PIN;
  }
}

TEST_F(StorageAttendance, VisitSeesTheStoredPunchesInBatchesWithoutHoldingTheLock) {
  // Uneven batch sizes cross the chunk boundaries of both devices' lists.
  constexpr size_t kPerDevice = 30000;
  for (const std::string sn : {"A", "B"}) {
    std::vector<model::AttendanceRecord> punches;
    for (size_t i = 0; i < kPerDevice; ++i) punches.push_back(MakePunch(sn, static_cast<int64_t>(i)));
    manager_->AddAttendanceRecords(ctx_, sn, punches);
  }
  // The full listing serves as the reference: every batch size must yield the same punches in the
  // same order.
  const std::vector<std::string> all = AsJSON(manager_->GetAllAttendanceRecords(ctx_));

  for (size_t batchSize : {size_t{1}, size_t{977}, size_t{100000}}) {
    std::vector<std::string> seen;
    size_t batches = 0;
    manager_->VisitAttendanceRecords(ctx_, batchSize, [&](std::span<const model::AttendanceRecord> batch) {
      EXPECT_LE(batch.size(), batchSize);
      for (const auto& r : batch) seen.push_back(AsJSON(r));
      ++batches;
      return true;
    });
    EXPECT_EQ(seen, all) << batchSize;
    // Rounds up for each device separately, because a batch does not join the punches of two
    // devices. For 30000 punches each, size 1 gives 60000 batches, 977 gives 2 * 31 = 62, and
    // 100000 gives 2.
    EXPECT_EQ(batches, 2 * ((kPerDevice + batchSize - 1) / batchSize)) << batchSize;
  }

  // An upload during the walk neither blocks (no lock is held) nor shows up in it.
  size_t seen = 0;
  manager_->VisitAttendanceRecords(ctx_, 1000, [&](std::span<const model::AttendanceRecord> batch) {
    // Uploads once, during the first batch, to a device that is part of the walk. The walk must
    // still end at 60000 punches, while a listing afterwards has one more.
    if (seen == 0) manager_->AddAttendanceRecords(ctx_, "A", std::vector{MakePunch("late", 0)});
    seen += batch.size();
    return true;
  });
  EXPECT_EQ(seen, 2 * kPerDevice);
  EXPECT_EQ(manager_->GetAllAttendanceRecords(ctx_).size(), 2 * kPerDevice + 1);
}

TEST_F(StorageAttendance, VisitStopsWhenTheVisitorSaysSo) {
  manager_->AddAttendanceRecords(ctx_, "A", std::vector{MakePunch("1", 0), MakePunch("2", 1), MakePunch("3", 2)});
  int batches = 0;
  // Returns true for the first batch and false for the second, so the third punch is not visited.
  manager_->VisitAttendanceRecords(ctx_, 1, [&](std::span<const model::AttendanceRecord>) { return ++batches < 2; });
  EXPECT_EQ(batches, 2);
}

TEST_F(StorageAttendance, OperationLogsAreLogged) {
  model::OperationLog entry;
  entry.Type = 4;
  // Three equal entries, and all three are counted below: operation logs are not reduced to
  // distinct ones as punches are.
  const std::vector<model::OperationLog> logs{entry, entry, entry};
  manager_->AddOperationLogs(ctx_, "SN1", logs);
  EXPECT_EQ(Only("Operation logs added to storage").fields,
            (std::vector<std::pair<std::string, std::string>>{{"serialNumber", "SN1"}, {"count", "3"}}));
}

class StorageWorkcodes : public testing::StorageTest {};

TEST_F(StorageWorkcodes, AddReplaceGetDelete) {
  manager_->AddOrUpdateWorkcode(ctx_, "W1", "Old", "first");
  // Replaces the whole record: the old description goes, and the JSON below leaves the empty one
  // out.
  manager_->AddOrUpdateWorkcode(ctx_, "W1", "Work", "");
  manager_->AddOrUpdateWorkcode(ctx_, "W2", "Meeting", "room");

  auto code = manager_->GetWorkcode(ctx_, "W1");
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(AsJSON(*code), R"({"code":"W1","name":"Work"})");
  EXPECT_THAT(AsJSON(manager_->GetWorkcodes(ctx_)),
              UnorderedElementsAre(R"({"code":"W1","name":"Work"})",
                                   R"({"code":"W2","name":"Meeting","description":"room"})"));
  EXPECT_EQ(capture_->WithMessage("Workcode added/updated in storage")[1].fields,
            (std::vector<std::pair<std::string, std::string>>{{"code", "W1"}, {"name", "Work"}}));

  EXPECT_TRUE(*manager_->DeleteWorkcode(ctx_, "W1"));
  EXPECT_EQ(Only("Workcode deleted from storage").Field("code"), "W1");
  // Deleting the same code again gives false and logs nothing, which keeps the count below at 1.
  EXPECT_FALSE(*manager_->DeleteWorkcode(ctx_, "W1"));
  EXPECT_FALSE(manager_->GetWorkcode(ctx_, "W1").has_value());
  EXPECT_EQ(capture_->Count("Workcode deleted from storage"), 1u);
}

TEST_F(StorageWorkcodes, AccessGroupsAreLogged) {
  manager_->AddOrUpdateAccessGroup(ctx_, "3", "Night shift");
  // The ID is logged as the text it was given, and the name beside it in this order.
  EXPECT_EQ(Only("Access group added or updated in storage").fields,
            (std::vector<std::pair<std::string, std::string>>{{"id", "3"}, {"name", "Night shift"}}));
}

}  // namespace
}  // namespace app::storage
