/*
 * Drives the device data bridge against the real store, with a recording integration and a
 * capturing logger around it. Each test builds its own Bridge, hands it an upload through a
 * context that names the tenant and, where needed, the table and stamp, and then reads the outcome
 * back from the store, the recorded pushes and the log. Attendance takes the longest path: it is
 * stored, its stamp is recorded, and then it is pushed, so a failed push loses nothing. Punches
 * that a failed push leaves unregistered are owed, and go out again when a later upload repeats
 * them.
 */
#include "app/bridge/handlers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/storage/manager.h"
#include "model/context.h"
#include "model/json.h"
#include "model/unregistered_punches.h"
#include "platform/log/capture_writer.h"
#include "recording_integration.h"

namespace app::bridge {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::RecordingIntegration;
namespace log = platform::log;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Start of the manual clock and the base that Punch counts its seconds from.
const platform::Time kStart = platform::Time::FromUnix(1740824100);  // 2025-03-01T10:15:00Z

// Sets the PIN and the time alone, so two calls with the same arguments give the same punch as far
// as the store is concerned. Punch("8", 60) is user 8 at 10:16:00Z.
model::AttendanceRecord Punch(std::string pin, int64_t second) {
  model::AttendanceRecord r;
  r.PIN = std::move(pin);
  r.DateTime = platform::Time::FromUnix(kStart.Unix() + second);
  return r;
}

// The real store and the bridge on one capture logger and one manual clock.
struct Bridge {
  // The store is made before the handlers because they are given a reference to it. The clock
  // already exists at this point, as member initialisers run before the constructor body. Without
  // an integration the bridge stores and stamps but pushes nothing.
  explicit Bridge(std::shared_ptr<integration::IntegrationManager> integration = nullptr) {
    // Debug level is needed: the photo test reads entries that are logged at that level.
    auto [logger, c] = log::NewCaptureLogger(log::Level::kDebug);
    capture = c;
    store = std::make_unique<storage::Manager>(logger, clock);
    handlers = NewHandlers(*store, logger, std::move(integration), clock);
  }

  // Returns whole records as JSON, in store order, so a comparison covers every field that JSON
  // carries and not just the PIN.
  std::vector<std::string> StoredPunches() {
    std::vector<std::string> out;
    for (const auto& r : store->GetAllAttendanceRecords(ctx)) out.push_back(model::ToJSON(r));
    return out;
  }
  // The single entry with this message.
  log::CapturedEntry Only(std::string_view message) {
    auto entries = capture->WithMessage(message);
    // An EXPECT and not an ASSERT, since ASSERT cannot be used in a function that returns a value.
    // With no entry the caller gets an empty one and its own checks fail as well, without indexing
    // into an empty list.
    EXPECT_EQ(entries.size(), 1u) << message;
    return entries.empty() ? log::CapturedEntry{} : entries[0];
  }

  std::shared_ptr<platform::ManualClock> clock = std::make_shared<platform::ManualClock>(kStart);
  std::shared_ptr<log::CaptureWriter> capture;
  std::unique_ptr<storage::Manager> store;
  std::shared_ptr<Handlers> handlers;
  // Names the tenant but carries neither table nor stamp. An upload made with it as it stands
  // moves no stamp; use Upload to add both.
  const platform::Context ctx = model::SetContextWithHostname(platform::Context::Background(), "acme.example");
};

// The stamp is passed on as text, as it would come from the terminal, and becomes a number later:
// "42" is recorded as 42, while text that does not parse leaves the stamp alone.
platform::Context Upload(const platform::Context& ctx, const char* table, const char* stamp) {
  return model::SetContextWithStamp(model::SetContextWithTable(ctx, table), stamp);
}

// The four cases share the same stored punches and the same stamp. What differs is the number of
// pushes, the returned error and the entry logged about the push.
TEST(DeviceDataBridge, AttendanceIsStoredAndStampedWhateverThePush) {
  const platform::Error refused = platform::Error::New("activity endpoint answered 503");
  struct Case {
    const char* name;
    std::shared_ptr<RecordingIntegration> integration;  // null: integration disabled
    // Number of PushLogs calls expected. A present but disabled integration must get none, just
    // like an absent one.
    size_t pushes;
    const char* error;  // "" when none
  };
  const Case cases[] = {
      {"no integration", nullptr, 0, ""},
      {"integration reports disabled", std::make_shared<RecordingIntegration>(false), 0, ""},
      {"push accepted", std::make_shared<RecordingIntegration>(true), 1, ""},
      {"push failed", std::make_shared<RecordingIntegration>(true, refused), 1,
       "failed to push attendance records to integration: activity endpoint answered 503"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge b(c.integration);
    // What the store holds when the push happens.
    std::vector<std::string> storedAtPush;
    // Starts at -1 because 0 is what an unrecorded stamp reads as; a callback that did not run can
    // thus be told from a stamp not yet recorded.
    int64_t stampAtPush = -1;
    if (c.integration) {
      // RecordingIntegration calls this at the start of PushLogs, in the middle of the Handle call
      // below, so it sees the store as it is when the push begins. Looking after Handle returns
      // could not show which came first.
      c.integration->onPush = [&] {
        storedAtPush = b.StoredPunches();
        stampAtPush = b.store->GetStamps(b.ctx, "SN1")->Get("ATTLOG");
      };
    }
    const std::vector<model::AttendanceRecord> punches = {Punch("7", 0), Punch("8", 60)};

    platform::Error err = b.handlers->Handle(Upload(b.ctx, "ATTLOG", "42"), "SN1", punches);

    // An absent error has an empty text, so the one comparison serves the cases with and without a
    // failure.
    EXPECT_EQ(err.Text(), c.error);
    if (err) {
      // The bridge puts its own prefix on the text but keeps the integration's error as the cause,
      // one level down.
      EXPECT_TRUE(err.Unwrap().Is(refused));
    }
    const std::vector<std::string> expected = {model::ToJSON(punches[0]), model::ToJSON(punches[1])};
    EXPECT_EQ(b.StoredPunches(), expected);
    EXPECT_EQ(b.store->GetStamps(b.ctx, "SN1")->Get("ATTLOG"), 42);
    // Fields is a vector of pairs, so the order of the logged fields counts as well as their
    // values.
    EXPECT_EQ(b.Only("Received attendance records").fields, (Fields{{"device", "SN1"}, {"count", "2"}}));

    const size_t pushes = c.integration ? c.integration->Pushes().size() : 0;
    ASSERT_EQ(pushes, c.pushes);
    if (pushes == 1) {
      const auto push = c.integration->Pushes()[0];
      EXPECT_EQ(push.deviceSN, "SN1");
      EXPECT_EQ(push.records.size(), 2u);
      // Both punches and stamp 42 were in place when the push began. Pushing first would leave
      // this list empty.
      EXPECT_EQ(storedAtPush, expected);
      EXPECT_EQ(stampAtPush, 42);
    }
    // Expected once for a push that went through, and not at all where the push failed or did not
    // happen.
    EXPECT_EQ(b.capture->Count("Successfully pushed attendance records to integration"),
              pushes == 1 && !err ? 1u : 0u);
    if (err) {
      auto warning = b.Only("Failed to push attendance records to integration");
      EXPECT_EQ(warning.level, log::Level::kWarn);
      // The log entry holds the bare cause, without the prefix that the returned error carries.
      EXPECT_EQ(warning.fields,
                (Fields{{"error", "activity endpoint answered 503"}, {"device", "SN1"}, {"count", "2"}}));
    } else {
      EXPECT_EQ(b.capture->Count("Failed to push attendance records to integration"), 0u);
    }
  }
}

// An empty list skips the store, as the missing "added to storage" entry shows, but still reaches
// the integration as a push with no records.
TEST(DeviceDataBridge, EmptyAttendanceListStoresNothingButIsStillPushed) {
  auto integration = std::make_shared<RecordingIntegration>(true);
  Bridge b(integration);
  EXPECT_FALSE(b.handlers->Handle(b.ctx, "SN1", std::vector<model::AttendanceRecord>{}));

  EXPECT_THAT(b.StoredPunches(), IsEmpty());
  EXPECT_EQ(b.capture->Count("Attendance records added to storage"), 0u);
  EXPECT_EQ(b.Only("Received attendance records").Field("count"), "0");
  ASSERT_EQ(integration->Pushes().size(), 1u);
  EXPECT_THAT(integration->Pushes()[0].records, IsEmpty());
}

// Three uploads follow one batch through a failed push, a successful one and a repeat. New punches
// and owed ones are pushed; punches stored and registered earlier are left out.
TEST(DeviceDataBridge, ResentPunchesAreStoredOnceAndPushedAgainOnlyWhileOwed) {
  auto integration = std::make_shared<RecordingIntegration>(true, platform::Error::New("activity endpoint down"));
  Bridge b(integration);
  const std::vector<model::AttendanceRecord> first = {Punch("7", 0), Punch("8", 60)};
  // This push fails with a plain error that names no positions, so both punches become owed
  // although they are already stored.
  EXPECT_TRUE(b.handlers->Handle(Upload(b.ctx, "ATTLOG", "42"), "SN1", first));

  // The terminal resends the batch with a punch more: that one is new, and the two
  // before it are owed, as the failure named none of them as registered.
  integration->SetPushError({});
  // Four lines but three distinct punches, as the last is a repeat. The upload is therefore logged
  // with count 4, while three punches are pushed.
  const std::vector<model::AttendanceRecord> resent = {Punch("7", 0), Punch("8", 60), Punch("9", 120),
                                                       Punch("9", 120)};
  EXPECT_FALSE(b.handlers->Handle(Upload(b.ctx, "ATTLOG", "43"), "SN1", resent));
  // And once more, all of it already stored and registered.
  EXPECT_FALSE(b.handlers->Handle(Upload(b.ctx, "ATTLOG", "44"), "SN1", resent));

  // Each punch appears once, in the order it first arrived.
  EXPECT_EQ(b.StoredPunches(), (std::vector<std::string>{model::ToJSON(first[0]), model::ToJSON(first[1]),
                                                         model::ToJSON(resent[2])}));
  // The stamp follows the latest upload even though that one brought nothing new to store.
  EXPECT_EQ(b.store->GetStamps(b.ctx, "SN1")->Get("ATTLOG"), 44);
  const auto pushes = integration->Pushes();
  ASSERT_EQ(pushes.size(), 3u);
  EXPECT_EQ(pushes[0].records.size(), 2u);
  ASSERT_EQ(pushes[1].records.size(), 3u);
  // The two owed punches and the new one go out together, in the order of the upload and without
  // the repeat.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(model::ToJSON(pushes[1].records[i]), model::ToJSON(resent[i]));
  // With nothing new and nothing owed, the integration is still called, with an empty list.
  EXPECT_THAT(pushes[2].records, IsEmpty());
  auto received = b.capture->WithMessage("Received attendance records");
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[1].Field("count"), "4");
  auto pushed = b.capture->WithMessage("Successfully pushed attendance records to integration");
  // The first upload's push failed and logged no success, so entry 0 here belongs to the second
  // upload and entry 1 to the third.
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed[0].Field("count"), "3");
  EXPECT_EQ(pushed[1].Field("count"), "0");
}

// A failure that names the punches not registered leaves only those owed; an owed punch
// is pushed once however often a batch repeats it, and stays owed while its pushes fail.
TEST(DeviceDataBridge, OnlyThePunchesAFailedPushNamesAreOwed) {
  auto integration = std::make_shared<RecordingIntegration>(true);
  Bridge b(integration);
  // Builds a failure that lists zero-based positions within the pushed records. Punches of that
  // push which are not listed count as registered: refusing {1} out of 1, 2, 3 leaves 2 owed, and
  // 1 and 3 are not pushed again.
  const auto refuse = [](std::vector<uint32_t> positions) {
    return platform::MakeError<model::UnregisteredPunches>(platform::Error::New("request failed with status code: 500"),
                                                           std::move(positions));
  };
  const std::vector<model::AttendanceRecord> batch = {Punch("1", 0), Punch("2", 60), Punch("3", 120)};
  // The same three punches in another order, with 2 given twice. Nothing here is new to the store,
  // so what gets pushed depends on what is owed.
  const std::vector<model::AttendanceRecord> repeated = {Punch("2", 60), Punch("1", 0), Punch("2", 60),
                                                         Punch("3", 120)};
  struct Step {
    // Points at batch or repeated above, which outlive the steps.
    const std::vector<model::AttendanceRecord>* upload;
    std::vector<uint32_t> refused;  // positions in the push that the HR system refuses
    std::vector<std::string> pushedPins;
  };
  const std::vector<Step> steps = {
      {&batch, {1}, {"1", "2", "3"}},    // 2 refused: owed
      {&repeated, {0}, {"2"}},           // 2 pushed once, refused again: still owed
      {&repeated, {}, {"2"}},            // registered now
      {&batch, {}, {}},                  // nothing owed any more
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    // An empty list means that the push succeeds, not that it fails without naming a punch.
    integration->SetPushError(step.refused.empty() ? platform::Error() : refuse(step.refused));
    platform::Error err = b.handlers->Handle(b.ctx, "SN1", *step.upload);
    EXPECT_EQ(static_cast<bool>(err), !step.refused.empty()) << "step " << i;
    if (err) {
      EXPECT_EQ(err.Text(), "failed to push attendance records to integration: request failed with status code: 500");
    }
    const auto pushes = integration->Pushes();
    // Each upload makes exactly one push, including the last, whose list is empty. That is why
    // push i belongs to step i.
    ASSERT_EQ(pushes.size(), i + 1);
    std::vector<std::string> pins;
    for (const auto& r : pushes[i].records) pins.push_back(r.PIN);
    EXPECT_EQ(pins, step.pushedPins) << "step " << i;
  }
  // The four uploads together add no more than the three distinct punches of the first.
  EXPECT_EQ(b.StoredPunches().size(), 3u);
}

// Handle reports no error when the tenant is missing. The loss shows in the log alone, and no
// tenant is created on the way.
TEST(DeviceDataBridge, UploadWithoutTenantIsDroppedQuietlyForTheTerminal) {
  auto integration = std::make_shared<RecordingIntegration>(true);
  Bridge b(integration);
  // Table and stamp are set so that the stamp step is tried too; each upload then fails twice to
  // find its tenant, which gives the four entries counted below.
  const platform::Context noTenant = Upload(platform::Context::Background(), "ATTLOG", "42");
  EXPECT_FALSE(b.handlers->Handle(noTenant, "SN1", {Punch("7", 0)}));
  // The element type in the braces selects the Handle overload, here the one for operation logs.
  EXPECT_FALSE(b.handlers->Handle(noTenant, "SN1", {model::OperationLog{}}));
  EXPECT_EQ(b.capture->Count("Failed to resolve tenant from context"), 4u);  // two stores, two stamps
  EXPECT_THAT(b.store->GetTenants(), IsEmpty());
}

TEST(DeviceDataBridge, StampMovesOnlyWhenTheUploadCarriesStampAndTable) {
  struct Case {
    const char* name;
    // nullopt leaves the value off the context altogether.
    std::optional<const char*> table, stamp;
    int64_t expected;
  };
  const Case cases[] = {
      {"both", "OPERLOG", "77", 77},
      {"table only", "OPERLOG", std::nullopt, 0},
      {"stamp only", std::nullopt, "77", 0},
      {"unparsable stamp", "OPERLOG", "7x", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, so the 77 recorded by the first cannot show up in the ones that
    // expect 0.
    Bridge b;
    platform::Context ctx = b.ctx;
    if (c.table) ctx = model::SetContextWithTable(ctx, *c.table);
    if (c.stamp) ctx = model::SetContextWithStamp(ctx, *c.stamp);
    model::OperationLog op;
    op.Type = 4;
    // No error even for the stamp "7x": a stamp that cannot be recorded does not fail the upload,
    // and the checks below show that the operation is stored all the same.
    EXPECT_FALSE(b.handlers->Handle(ctx, "SN1", {op}));
    EXPECT_EQ(b.store->GetStamps(b.ctx, "SN1")->Get("OPERLOG"), c.expected);
    EXPECT_EQ(b.Only("Received operation logs").fields, (Fields{{"device", "SN1"}, {"count", "1"}}));
    EXPECT_EQ(b.Only("Operation logs added to storage").Field("count"), "1");
  }
}

// A user sent by a terminal is not merged with the stored one. The card and the assigned devices
// that the operator entered are gone afterwards, because the terminal's record does not have them.
TEST(DeviceDataBridge, TerminalUserReplacesOperatorRecordWhole) {
  Bridge b;
  model::User operatorUser;
  operatorUser.PIN = "7";
  operatorUser.Name = "Ann (REST)";
  operatorUser.Card = "C-1";
  operatorUser.AssignedDeviceSNs = {"SN1", "SN2"};
  b.store->AddOrUpdateUser(b.ctx, operatorUser);

  model::User fromTerminal;
  fromTerminal.PIN = "7";
  fromTerminal.Name = "Ann";
  model::User other;
  other.PIN = "8";
  // One upload carries a known and an unknown PIN: 7 is replaced and 8 is added. It comes from
  // SN3, which is not among the operator's assigned devices, and is accepted anyway.
  EXPECT_FALSE(b.handlers->Handle(Upload(b.ctx, "USERINFO", "9"), "SN3", {fromTerminal, other}));

  auto stored = b.store->GetUser(b.ctx, "7");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(model::ToJSON(*stored), model::ToJSON(fromTerminal));
  EXPECT_TRUE(b.store->GetUser(b.ctx, "8").has_value());
  EXPECT_EQ(b.Only("Received user information").fields, (Fields{{"device", "SN3"}, {"count", "2"}}));
  EXPECT_EQ(b.store->GetStamps(b.ctx, "SN3")->Get("USERINFO"), 0);  // user uploads move no stamp
}

// Fingerprints are kept by PIN and finger, so two templates for finger 1 leave one record. The
// order of the list decides which one remains.
TEST(DeviceDataBridge, TemplatesAndUserPhotosGoToTheStoreInOrder) {
  Bridge b;
  model::Fingerprint f1, f2;
  f1.PIN = f2.PIN = "7";
  f1.FingerID = 1;
  f1.Template = "first";
  f2.FingerID = 1;
  f2.Template = "second";  // the later template of the same finger wins
  model::Face face;
  face.PIN = "7";
  face.FaceID = 3;
  model::UserPhoto photo;
  photo.PIN = "7";

  EXPECT_FALSE(b.handlers->Handle(b.ctx, "SN1", {f1, f2}));
  EXPECT_FALSE(b.handlers->Handle(b.ctx, "SN1", {face}));
  // The same photo twice is stored twice, with one log entry each; repeats within the list are not
  // filtered out.
  EXPECT_FALSE(b.handlers->Handle(b.ctx, "SN1", {photo, photo}));

  // Stops the test unless exactly one template is stored, since the next line dereferences the
  // lookup.
  ASSERT_EQ(b.store->GetUserFingerprints(b.ctx, "7").size(), 1u);
  EXPECT_EQ(b.store->GetFingerprint(b.ctx, "7", 1)->Template, "second");
  EXPECT_EQ(b.Only("Received fingerprint templates").Field("count"), "2");
  EXPECT_EQ(b.Only("Received face templates").Field("count"), "1");
  EXPECT_EQ(b.Only("Face added/updated in storage").Field("faceID"), "3");
  EXPECT_EQ(b.Only("Received user photos").fields, (Fields{{"device", "SN1"}, {"count", "2"}}));
  EXPECT_EQ(b.capture->Count("User photo added/updated in storage"), 2u);
}

TEST(DeviceDataBridge, AttendancePhotoTimesComeFromTheFileNameOrTheClock) {
  Bridge b;
  // Without a third argument the time stays zero, which is the state in which the bridge looks at
  // the file name.
  auto photo = [](const char* pin, const char* fileName, platform::Time t = {}) {
    model::AttendancePhoto p;
    p.PIN = pin;
    p.FileName = fileName;
    p.Time = t;
    return p;
  };
  const platform::Time preset = platform::Time::FromUnix(1700000000);
  // The four photos each take another route: the time read from the name, the clock because "2024"
  // is too short, the preset time kept although the name holds a different one, and a zero time
  // because there is no name to read.
  EXPECT_FALSE(b.handlers->Handle(Upload(b.ctx, "ATTPHOTO", "5"), "SN1",
                                  {photo("7", "7_20240115083000.jpg"), photo("7", "7_2024.jpg"),
                                   photo("8", "8_20240115083000.jpg", preset), photo("9", "")}));

  EXPECT_EQ(b.Only("Received attendance photos").fields, (Fields{{"device", "SN1"}, {"count", "4"}}));
  auto processed = b.capture->WithMessage("Processed attendance photo");
  // The entries come in the order of the upload, which lets the lines below match them to the
  // photos by index.
  ASSERT_EQ(processed.size(), 4u);
  EXPECT_EQ(processed[0].fields, (Fields{{"device", "SN1"}, {"filename", "7_20240115083000.jpg"}, {"pin", "7"},
                                         {"time", "2024-01-15T08:30:00Z"}}));
  EXPECT_EQ(processed[0].level, log::Level::kDebug);
  EXPECT_EQ(processed[1].Field("time"), platform::FormatRFC3339(kStart));
  EXPECT_EQ(processed[2].Field("time"), platform::FormatRFC3339(preset));
  EXPECT_EQ(processed[3].Field("time"), "0001-01-01T00:00:00Z");
  EXPECT_EQ(b.store->GetStamps(b.ctx, "SN1")->Get("ATTPHOTO"), 5);
}

// The PIN is the part of the name before the "_" and the time is the part after it. Without an "_"
// the PIN falls back to the whole name, and an empty name gives an empty PIN and a zero time.
TEST(DeviceDataBridge, BinaryPhotoTakesPinAndTimeFromItsName) {
  struct Case {
    const char* fileName;
    const char* pin;
    const char* time;
  };
  const Case cases[] = {
      {"7_20240115083000.jpg", "7", "2024-01-15T08:30:00Z"},
      {"snapshot.jpg", "snapshot.jpg", "2025-03-01T10:15:00Z"},  // no "_": whole name, clock time
      {"", "", "0001-01-01T00:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    Bridge b;
    EXPECT_FALSE(b.handlers->HandleBinaryPhoto(Upload(b.ctx, "ATTPHOTO", "5"), "SN1", c.fileName, "\xff\xd8\xff"));
    EXPECT_EQ(b.Only("Received binary attendance photo").fields,
              (Fields{{"device", "SN1"}, {"filename", c.fileName}, {"size", "3"}}));
    EXPECT_EQ(b.Only("Processed binary attendance photo").fields,
              (Fields{{"device", "SN1"}, {"filename", c.fileName}, {"pin", c.pin}, {"time", c.time}}));
    // Stays 0 although the context carries table and stamp 5: unlike the list of photos in the
    // test above, a binary photo moves no stamp.
    EXPECT_EQ(b.store->GetStamps(b.ctx, "SN1")->Get("ATTPHOTO"), 0);
  }
}

// The lookup succeeds for a serial the store has no record of. The caller gets usable stamps
// without having to handle a missing device.
TEST(DeviceDataBridge, NeverSeenSerialIsFoundWithEmptyInfoAndZeroStamps) {
  Bridge b;
  auto info = b.handlers->GetDeviceInfo(b.ctx, "SN9");
  ASSERT_TRUE(info.has_value());
  ASSERT_NE(info->Stamps, nullptr);
  // Compares pointers: the info holds the store's own stamps object and not a copy, so stamps
  // recorded later are visible through it.
  EXPECT_EQ(info->Stamps, b.store->GetStamps(b.ctx, "SN9"));
  for (const auto& [key, value] : info->Stamps->Snapshot()) EXPECT_EQ(value, 0) << key;
  model::DeviceInfo empty;
  // The stamps are the one part that is filled in. With them copied over, the JSON comparison
  // shows that everything else has its default value.
  empty.Stamps = info->Stamps;
  EXPECT_EQ(model::ToJSON(*info), model::ToJSON(empty));
  EXPECT_TRUE(info->SerialNumber.empty());
  EXPECT_THAT(b.store->GetDevices(b.ctx), IsEmpty());  // asking creates no device record
}

TEST(DeviceDataBridge, DeviceInfoReplacesTheRecordWholeAndSharesTheTenantStamps) {
  Bridge b;
  model::DeviceInfo first;
  first.DeviceName = "Front door";
  first.FirmwareVersion = "Ver 8.0.4";
  first.IPAddress = "10.0.0.5";
  first.UserCount = 12;
  first.FingerprintCount = 20;
  first.AttendanceRecordCount = 300;
  first.EnrolledFaceCount = 4;
  // No serial number is set in the info; the stored record takes it from the argument, as the
  // check for "SN1" below shows.
  b.handlers->Handle(b.ctx, "SN1", first);
  EXPECT_EQ(b.Only("Device info updated").fields,
            (Fields{{"device", "SN1"}, {"firmware", "Ver 8.0.4"}, {"ip", "10.0.0.5"}, {"users", "12"},
                    {"fingerprints", "20"}, {"attendance", "300"}, {"face", "4"}}));

  // Separates the two updates in time, so that LastSeen shows which of them set it.
  b.clock->Advance(std::chrono::minutes(5));
  model::DeviceInfo second;
  // Just the firmware is given. A merge would keep "Front door", the address and the 12 users; the
  // checks below expect them empty or zero.
  second.FirmwareVersion = "Ver 8.0.5";
  b.handlers->Handle(b.ctx, "SN1", second);

  auto device = b.store->GetDevice(b.ctx, "SN1");
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->SerialNumber, "SN1");
  EXPECT_EQ(device->FirmwareVersion, "Ver 8.0.5");
  EXPECT_EQ(device->DeviceName, "");
  EXPECT_EQ(device->IPAddress, "");
  EXPECT_EQ(device->UserCount, 0);
  EXPECT_TRUE(device->Connected);
  EXPECT_EQ(device->LastSeen, kStart.Add(std::chrono::minutes(5)));
  // The second info carried no stamps, yet the replaced record points at the tenant's stamps
  // object. Replacing a device must not detach it from what its uploads have recorded.
  EXPECT_EQ(device->Stamps, b.store->GetStamps(b.ctx, "SN1"));

  auto info = b.handlers->GetDeviceInfo(b.ctx, "SN1");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->SerialNumber, "SN1");
  EXPECT_EQ(info->FirmwareVersion, "Ver 8.0.5");
  EXPECT_EQ(info->Stamps, device->Stamps);
}

// Activity alone is enough to create the device: no info was handled before, so the record has a
// serial, a connected state, a time and the stamps, and no description.
TEST(DeviceDataBridge, ActivityOfAnUndescribedTerminalCreatesABareConnectedRecord) {
  Bridge b;
  b.clock->Advance(std::chrono::seconds(30));
  b.handlers->UpdateActivity(b.ctx, "SN5", platform::Time::FromUnix(1));

  auto device = b.store->GetDevice(b.ctx, "SN5");
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->SerialNumber, "SN5");
  EXPECT_TRUE(device->Connected);
  EXPECT_EQ(device->LastSeen, kStart.Add(std::chrono::seconds(30)));  // the store's time, not the given one
  EXPECT_EQ(device->Stamps, b.store->GetStamps(b.ctx, "SN5"));
  EXPECT_TRUE(device->DeviceName.empty());
}

}  // namespace
}  // namespace app::bridge
