/*
 * Checks how the storage manager finds the tenant for a call and what it does when there is none.
 * The tenant comes from the hostname in the context: reads under a new hostname leave no trace,
 * while the first write creates the tenant's store, which later calls share. Without a usable
 * hostname an operation logs one error and returns its empty result. The fixture supplies the
 * manager, a context for acme.example and the captured log that the tests read.
 */
#include "app/storage/manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "storage_fixture.h"

namespace app::storage {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
namespace log = platform::log;

// Adds nothing to the shared fixture; it only gives these tests their own suite name.
class StorageManager : public testing::StorageTest {};

TEST_F(StorageManager, ContextWithoutUsableHostnameIsRefused) {
  // Three ways to have no tenant: a context that never had one, one with an empty hostname, and a
  // default-constructed context.
  for (const platform::Context& ctx : {platform::Context::Background(), testing::TenantContext(""), platform::Context()}) {
    auto store = manager_->GetTenantStoreFromContext(ctx);
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().Text(), "tenant ID not found in context local should be set");
    // Callers can test for this error by identity, so it has to match the sentinel as well as the
    // text.
    EXPECT_TRUE(store.error().Is(ErrTenantIDNotFound()));
  }
  // A refused lookup must not leave a tenant behind.
  EXPECT_THAT(manager_->GetTenants(), IsEmpty());
}

TEST_F(StorageManager, ReadsUnderANewHostnameCreateNothingAndTheFirstWriteCreatesTheTenantOnce) {
  EXPECT_THAT(manager_->GetDevices(ctx_), IsEmpty());
  EXPECT_THAT(manager_->GetUsers(ctx_), IsEmpty());
  EXPECT_FALSE(manager_->GetUser(ctx_, "1").has_value());
  // The star takes the value out of the result: the delete did not fail, it found nothing to
  // delete.
  EXPECT_FALSE(*manager_->DeleteWorkcode(ctx_, "W1"));
  size_t visited = 0;
  // Returning true asks for further batches, so the count would include every user visited.
  manager_->VisitUsers(ctx_, 10, [&](std::span<const model::User> batch) {
    visited += batch.size();
    return true;
  });
  EXPECT_EQ(visited, 0u);
  EXPECT_THAT(manager_->GetTenants(), IsEmpty());
  EXPECT_TRUE(capture_->WithMessage("Created new tenant store").empty());

  manager_->AddOrUpdateUser(ctx_, testing::MakeUser("1", "Ann"));
  // A second write under the same hostname has to find the store made by the first, leaving a
  // single creation entry in the log.
  manager_->AddOrUpdateUser(ctx_, testing::MakeUser("2", "Bo"));
  EXPECT_THAT(manager_->GetTenants(), ElementsAre("acme.example"));
  auto created = Only("Created new tenant store");
  EXPECT_EQ(created.level, log::Level::kDebug);
  EXPECT_EQ(created.Field("tenant"), "acme.example");

  auto fromContext = manager_->GetTenantStoreFromContext(ctx_);
  ASSERT_TRUE(fromContext.ok());
  // Compares addresses: both lookups must give the very same store, not two that hold equal data.
  EXPECT_EQ(*fromContext, &manager_->GetTenantStoreByTenantID("acme.example"));
}

TEST_F(StorageManager, TenantsAreSeparate) {
  const auto other = testing::TenantContext("other.example");
  manager_->AddOrUpdateUser(ctx_, testing::MakeUser("1", "Ann"));
  // Each tenant gets a different kind of record, so a leak in either direction shows up in the
  // reads below.
  manager_->AddOrUpdateWorkcode(other, "W1", "Work", "");
  EXPECT_TRUE(manager_->GetUser(ctx_, "1").has_value());
  EXPECT_FALSE(manager_->GetUser(other, "1").has_value());
  EXPECT_THAT(manager_->GetWorkcodes(ctx_), IsEmpty());
  EXPECT_THAT(manager_->GetTenants(), UnorderedElementsAre("acme.example", "other.example"));
}

// Every context-taking operation, called without a tenant: it logs the failure with its
// key fields, returns the empty result, and creates no tenant.
struct FailureCase {
  const char* name;
  // Runs the operation; returns whether its result is the empty one.
  std::function<bool(Manager&, const platform::Context&)> run;
  // Listed in the order in which they are logged, since the test compares the whole list and not a
  // set.
  std::vector<std::pair<std::string, std::string>> fields;  // besides "error"
};

// Operations without a return value just report true, so for them the log entry and the absence of
// a tenant are the real checks. The others compare their result with its empty form: no value, an
// empty list, a null pointer or false.
std::vector<FailureCase> FailureCases() {
  using C = const platform::Context;
  // Captured by copy in the attendance case, because the lambda runs after this function has
  // returned. It is passed on as a span of one record.
  const model::AttendanceRecord punch{};
  return {
      {"UpdateDevice", [](Manager& m, C& c) { m.UpdateDevice(c, "SN1", {}, true); return true; }, {{"device", "SN1"}}},
      {"UpdateDeviceStatus", [](Manager& m, C& c) { m.UpdateDeviceStatus(c, "SN1", true); return true; }, {{"device", "SN1"}}},
      {"UpdateStamp", [](Manager& m, C& c) { m.UpdateStamp(c, "SN1", "ATTLOG", 5); return true; }, {{"device", "SN1"}}},
      {"AddOrUpdateUser", [](Manager& m, C& c) { m.AddOrUpdateUser(c, model::User()); return true; }, {{"device", ""}}},
      {"AddOrUpdateUserPhoto", [](Manager& m, C& c) { m.AddOrUpdateUserPhoto(c, model::UserPhoto()); return true; }, {{"device", ""}}},
      {"AddOrUpdateFingerprint", [](Manager& m, C& c) { m.AddOrUpdateFingerprint(c, model::Fingerprint()); return true; }, {{"device", ""}}},
      {"AddOrUpdateFace", [](Manager& m, C& c) { m.AddOrUpdateFace(c, model::Face()); return true; }, {{"device", ""}}},
      {"AddAttendanceRecords", [punch](Manager& m, C& c) { m.AddAttendanceRecords(c, "SN1", {&punch, 1}); return true; }, {{"device", "SN1"}}},
      {"AddOperationLogs", [](Manager& m, C& c) { model::OperationLog l; m.AddOperationLogs(c, "SN2", {&l, 1}); return true; }, {{"device", "SN2"}}},
      {"AddOrUpdateWorkcode", [](Manager& m, C& c) { m.AddOrUpdateWorkcode(c, "W", "N", "D"); return true; }, {{"device", ""}}},
      {"AddOrUpdateAccessGroup", [](Manager& m, C& c) { m.AddOrUpdateAccessGroup(c, "1", "G"); return true; }, {{"device", ""}}},
      {"GetDevice", [](Manager& m, C& c) { return !m.GetDevice(c, "SN1"); }, {{"device", "SN1"}}},
      {"GetDevices", [](Manager& m, C& c) { return m.GetDevices(c).empty(); }, {}},
      {"GetStamps", [](Manager& m, C& c) { return m.GetStamps(c, "SN1") == nullptr; }, {{"device", "SN1"}}},
      {"GetUser", [](Manager& m, C& c) { return !m.GetUser(c, "7"); }, {{"pin", "7"}}},
      {"GetUsers", [](Manager& m, C& c) { return m.GetUsers(c).empty(); }, {}},
      {"DeleteUser", [](Manager& m, C& c) { return !*m.DeleteUser(c, "7"); }, {{"pin", "7"}}},
      {"GetFingerprint", [](Manager& m, C& c) { return !m.GetFingerprint(c, "7", 3); }, {{"pin", "7"}, {"fingerID", "3"}}},
      {"GetUserFingerprints", [](Manager& m, C& c) { return m.GetUserFingerprints(c, "7").empty(); }, {{"pin", "7"}}},
      {"DeleteFingerprint", [](Manager& m, C& c) { return !*m.DeleteFingerprint(c, "7", 3); }, {{"pin", "7"}, {"fingerID", "3"}}},
      {"GetAllAttendanceRecords", [](Manager& m, C& c) { return m.GetAllAttendanceRecords(c).empty(); }, {}},
      {"GetCommandByID", [](Manager& m, C& c) { return !m.GetCommandByID(c, "42"); }, {{"commandID", "42"}}},
      {"GetWorkcode", [](Manager& m, C& c) { return !m.GetWorkcode(c, "W"); }, {{"code", "W"}}},
      {"GetWorkcodes", [](Manager& m, C& c) { return m.GetWorkcodes(c).empty(); }, {}},
      {"DeleteWorkcode", [](Manager& m, C& c) { return !*m.DeleteWorkcode(c, "W"); }, {{"code", "W"}}},
  };
}

TEST_F(StorageManager, OperationsWithoutTenantLogAndReturnEmpty) {
  for (const FailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so that the single entry expected below can only come from the
    // operation just run.
    capture_->Clear();
    EXPECT_TRUE(c.run(*manager_, platform::Context::Background()));
    auto entries = capture_->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, log::Level::kError);
    EXPECT_EQ(entries[0].message, "Failed to resolve tenant from context");
    std::vector<std::pair<std::string, std::string>> want{{"error", "tenant ID not found in context local should be set"}};
    want.insert(want.end(), c.fields.begin(), c.fields.end());
    // The error comes first and the key fields follow. For GetFingerprint the full list is error,
    // pin 7, fingerID 3, and an extra or missing field fails.
    EXPECT_EQ(entries[0].fields, want);
  }
  // Holds after the whole run, so none of the write operations created a tenant either.
  EXPECT_THAT(manager_->GetTenants(), IsEmpty());
}

}  // namespace
}  // namespace app::storage
