/*
 * Checks what the stamp decorators do around an application handler: pass the batch on, then, if
 * the handler succeeded, advance the device's upload stamp and start the data callback. The
 * fixture assembles decorators, tracker, stamps and background tasks without a Server and calls
 * the handlers through the slots of config_. Results are read in four places: the application's
 * journal, the stamps, the captured log and the callback entries. Callbacks run on background
 * tasks, so their entries are read only after a wait.
 */
#include "orvex/handlers.h"

#include <gtest/gtest.h>

#include <memory>

#include "facade_fixture.h"
#include "orvex/background_tasks.h"
#include "orvex/device_tracker.h"
#include "orvex/stamp_manager.h"
#include "platform/log/capture_writer.h"

namespace orvex {
namespace {

using platform::Time;
using testing_support::At;
using testing_support::CallbackLog;
using testing_support::RecordingApp;

// Makes a record with just a PIN and a time, the two fields these tests depend on. Time{} stands
// for a record without a time.
model::AttendanceRecord Punch(const std::string& pin, Time at) {
  model::AttendanceRecord r;
  r.PIN = pin;
  r.DateTime = at;
  return r;
}

// The stamp decorators around every application handler, with every data callback, as
// the facade assembles them: the endpoint configuration's handler slots hold the
// decorators, its device-information slot the tracker.
class StampedHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override { Build({}); }

  // Wires the parts in the order they depend on each other: options into options_, then the tasks,
  // the tracker that uses them, and last the decorators, which need the tracker to find the device
  // for a callback. Options in extra are applied after the standard ones.
  void Build(std::vector<Option> extra) {
    auto [logger, capture] = platform::log::NewCaptureLogger();
    capture_ = capture;
    std::vector<Option> options = testing_support::AllHandlers(app_);
    options.push_back(WithLogger(logger));
    options.push_back(WithClock(clock_));
    options.push_back(WithOnAttendanceData([this](const DevicePtr& d, const auto& r) {
      callbacks_.Add("attendance:" + d->SerialNumber() + ":" + std::to_string(r.size()));
    }));
    options.push_back(WithOnErrorLogData([this](const DevicePtr& d, const auto& r) {
      callbacks_.Add("errorlog:" + d->SerialNumber() + ":" + std::to_string(r.size()));
    }));
    options.push_back(WithOnUserData([this](const DevicePtr& d, const auto& r) {
      callbacks_.Add("user:" + d->SerialNumber() + ":" + std::to_string(r.size()));
    }));
    // A photo callback is expected to carry exactly one record, so its entry spells out that
    // record's fields where the other callbacks give just a count.
    options.push_back(WithOnAttendancePhotoData([this](const DevicePtr& d, const auto& r) {
      ASSERT_EQ(r.size(), 1u);
      callbacks_.Add("attphoto:" + d->SerialNumber() + ":" + r[0].PIN + ":" + r[0].FileName + ":" +
                     std::to_string(r[0].Size) + ":" + (r[0].Time.IsZero() ? "notime" : "time"));
    }));
    for (auto& o : extra) options.push_back(std::move(o));
    // Must run before the tracker and the decorators are built, as both are given options_.
    for (const Option& o : options) o(options_);
    // Created before the tracker, whose parts dereference tasks_.
    tasks_ = std::make_unique<BackgroundTasks>(logger);
    tracker_ = std::make_shared<DeviceTracker>(DeviceTracker::Parts{logger, stamps_, *tasks_, nullptr, options_});
    // The tracker takes the device-information slot itself; AddStampedHandlers appends the options
    // for the data handlers. Applying the list to config_ then fills the slots the tests call.
    std::vector<server::Option> list{server::WithDeviceInfoHandler(tracker_)};
    AddStampedHandlers(list, UploadStampParts{logger, stamps_, *tracker_, options_});
    for (const server::Option& o : list) o(config_);
  }

  // Makes the device known through the same slot the endpoint uses. The call also reaches the
  // application, so "deviceinfo:A" comes first in the journal of a test that tracks A.
  void Track(const std::string& serial) {
    model::DeviceInfo info;
    info.SerialNumber = serial;
    config_.DeviceInfoHandler->Handle(ctx_, serial, info);
  }
  // Reads 0 for a key that has not been stamped yet, which the tests use to tell that nothing
  // advanced.
  int64_t Stamp(const std::string& serial, std::string_view key) { return stamps_.GetStamps(serial)->Get(key); }
  // Waits for the running callbacks before copying the entries, then sorts them because tasks
  // finish in no fixed order. Entries add up over a test; a second call returns the earlier ones
  // too.
  std::vector<std::string> Callbacks() {
    tasks_->Wait();
    std::vector<std::string> entries = callbacks_.Entries();
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  const platform::Context ctx_ = platform::Context::Background();
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>(At(1'700'000'000));
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
  std::shared_ptr<platform::log::CaptureWriter> capture_;
  CallbackLog callbacks_;
  orvexBuildOptions options_;
  StampManager stamps_;
  // Declared below callbacks_, options_ and stamps_, so it is destroyed before them, and above
  // tracker_, which was built with a reference to it.
  std::unique_ptr<BackgroundTasks> tasks_;
  std::shared_ptr<DeviceTracker> tracker_;
  server::Config config_;
};

TEST_F(StampedHandlersTest, AttendanceStampComesFromTheLastRecordInUploadOrder) {
  Track("A");
  // An error converts to true, so ASSERT_FALSE on a handler call means that it succeeded.
  ASSERT_FALSE(config_.AttendanceHandler->Handle(ctx_, "A", {Punch("1", At(900)), Punch("2", At(500))}));
  EXPECT_EQ(Stamp("A", "ATTLOG"), 500) << "the last record, not the latest time";
  EXPECT_EQ(app_->Calls(), std::vector<std::string>({"deviceinfo:A", "attendance:A"}));
  EXPECT_EQ(Callbacks(), std::vector<std::string>{"attendance:A:2"});
  auto updated = capture_->WithMessage("Updated stamp");
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0].Field("key"), "ATTLOG");
  EXPECT_EQ(updated[0].Field("ts"), "500");
}

TEST_F(StampedHandlersTest, ALastRecordWithoutTimeLeavesTheStampWithAWarning) {
  ASSERT_FALSE(config_.AttendanceHandler->Handle(ctx_, "A", {Punch("1", At(900))}));
  // Only the last record is looked at: the 950 before it is not used as a fallback, and the stamp
  // stays at 900.
  ASSERT_FALSE(config_.AttendanceHandler->Handle(ctx_, "A", {Punch("1", At(950)), Punch("2", Time{})}));
  // Unix time 0 counts as no time, just like Time{}, which makes this the second of the two
  // warnings.
  ASSERT_FALSE(config_.AttendanceHandler->Handle(ctx_, "A", {Punch("3", At(0))}));
  EXPECT_EQ(Stamp("A", "ATTLOG"), 900);
  EXPECT_EQ(capture_->Count("Last record had zero timestamp, stamp not updated"), 2u);

  // Operation logs follow the same rule under their own key and with their own warning text: the
  // stamp stays 0 until a log with a time arrives, then becomes 1234.
  model::OperationLog op;  // zero time
  ASSERT_FALSE(config_.OperationHandler->Handle(ctx_, "A", {op}));
  EXPECT_EQ(Stamp("A", "OPERLOG"), 0);
  EXPECT_TRUE(capture_->Has(platform::log::Level::kWarn, "Last log had zero timestamp, stamp not updated"));
  op.Time = At(1234);
  ASSERT_FALSE(config_.OperationHandler->Handle(ctx_, "A", {op}));
  EXPECT_EQ(Stamp("A", "OPERLOG"), 1234);
}

TEST_F(StampedHandlersTest, AFailingHandlerLeavesStampsAndCallbacksAlone) {
  Track("A");
  app_->FailWith("store is full");
  // The application's error comes back unchanged. The punch has a valid time and A is tracked, so
  // the failure alone keeps the stamp at 0 and the callback from running.
  platform::Error err = config_.AttendanceHandler->Handle(ctx_, "A", {Punch("1", At(900))});
  EXPECT_EQ(err.Text(), "store is full");
  EXPECT_EQ(Stamp("A", "ATTLOG"), 0);
  EXPECT_TRUE(Callbacks().empty());
}

TEST_F(StampedHandlersTest, AnEmptyBatchReachesTheApplicationButAdvancesNothing) {
  Track("A");
  // Biometric data is stamped with server time, so it would advance even for records without a
  // time. A stamp of 0 shows that an empty batch is ruled out before that.
  ASSERT_FALSE(config_.BioDataHandler->Handle(ctx_, "A", {}));
  EXPECT_EQ(Stamp("A", "BIODATA"), 0);
  EXPECT_EQ(app_->Calls().back(), "biodata:A");
}

// The endpoint gives error-log entries without a time the time of receipt before they
// reach here (FacadeE2E covers the whole road); the last entry's time becomes the stamp.
TEST_F(StampedHandlersTest, ErrorLogsStampTheTimeOfTheirLastEntry) {
  Track("A");
  model::ErrorLog first;
  first.Timestamp = At(100);
  first.ErrorCode = "1";
  model::ErrorLog last;
  last.Timestamp = At(1'700'000'000);
  last.ErrorCode = "2";
  const std::vector<model::ErrorLog> batch{first, last, last};
  ASSERT_FALSE(config_.ErrorLogHandler->Handle(ctx_, "A", batch));

  ASSERT_EQ(app_->errorLog->RecordCount(), 3u);
  EXPECT_EQ(Stamp("A", "ERRORLOG"), 1'700'000'000);
  EXPECT_EQ(Callbacks(), std::vector<std::string>{"errorlog:A:3"});
  // An entry without a time that gets this far leaves the earlier stamp in place and logs a
  // warning.
  ASSERT_FALSE(config_.ErrorLogHandler->Handle(ctx_, "A", {model::ErrorLog{}}));
  EXPECT_EQ(Stamp("A", "ERRORLOG"), 1'700'000'000);
  EXPECT_TRUE(capture_->Has(platform::log::Level::kWarn, "Last error log had zero server timestamp, stamp not updated"));
}

// These kinds take their stamp from the injected clock: 1'700'000'000 for the first upload and,
// five seconds later, 1'700'000'005 for the second. Neither record has a time set, and no warning
// or tracked device is involved.
TEST_F(StampedHandlersTest, ServerTimeKindsStampNowWhateverTheRecordsHold) {
  model::BioData bio;
  bio.PIN = "1";
  ASSERT_FALSE(config_.BioDataHandler->Handle(ctx_, "A", {bio}));
  clock_->Advance(std::chrono::seconds(5));
  ASSERT_FALSE(config_.IDCardHandler->Handle(ctx_, "A", {model::IDCard{}}));
  EXPECT_EQ(Stamp("A", "BIODATA"), 1'700'000'000);
  EXPECT_EQ(Stamp("A", "IDCARD"), 1'700'000'005);
  EXPECT_EQ(capture_->Count("Updated stamp using server time"), 2u);
}

TEST_F(StampedHandlersTest, TemplateAndPhotoKindsLeaveStampsToTheOperationLog) {
  Track("A");
  ASSERT_FALSE(config_.UserHandler->Handle(ctx_, "A", {model::User{}}));
  ASSERT_FALSE(config_.FingerprintHandler->Handle(ctx_, "A", {model::Fingerprint{}}));
  ASSERT_FALSE(config_.FaceHandler->Handle(ctx_, "A", {model::Face{}}));
  ASSERT_FALSE(config_.PhotoHandler->Handle(ctx_, "A", {model::UserPhoto{}}));
  ASSERT_FALSE(config_.BioPhotoHandler->Handle(ctx_, "A", {model::BioPhoto{}}));
  ASSERT_FALSE(config_.AttendancePhotoHandler->Handle(ctx_, "A", {model::AttendancePhoto{}}));
  // Goes through the whole snapshot, so a stamp written under an unexpected key would be noticed
  // as well.
  for (const auto& [key, value] : stamps_.GetStamps("A")->Snapshot()) {
    EXPECT_EQ(value, 0) << key;
  }
  // Attendance photos are not in this list, although their upload leaves the stamps alone too.
  for (const char* key : {"USERINFO", "FINGERTMP", "FACE", "USERPIC", "BIOPHOTO"}) {
    EXPECT_EQ(capture_->Count(std::string("Skipping stamp update for ") + key + " (handled by OPERLOG)"), 1u)
        << key;
  }
  // PIN and file name are empty in a default record, hence the three colons in a row. Of the six
  // kinds uploaded here, just these two have a callback set by the fixture.
  EXPECT_EQ(Callbacks(), (std::vector<std::string>{"attphoto:A:::0:notime", "user:A:1"}));
}

TEST_F(StampedHandlersTest, DataCallbacksNeedATrackedDevice) {
  ASSERT_FALSE(config_.AttendanceHandler->Handle(ctx_, "ghost", {Punch("1", At(900))}));
  EXPECT_EQ(Stamp("ghost", "ATTLOG"), 900) << "stamps do not need tracking";
  EXPECT_TRUE(Callbacks().empty());
}

TEST_F(StampedHandlersTest, BinaryPhotosReachTheApplicationAndTheCallbackAsOneRecord) {
  Track("A");
  ASSERT_FALSE(config_.AttendancePhotoHandler->HandleBinaryPhoto(ctx_, "A", "1001", "JPEGDATA"));
  // An empty photo still reaches the application, as "binary:1002:0:A", but starts no callback.
  // For the first photo the callback's record carries "1001" as both PIN and file name, and its
  // size is the 8 bytes of "JPEGDATA".
  ASSERT_FALSE(config_.AttendancePhotoHandler->HandleBinaryPhoto(ctx_, "A", "1002", ""));
  EXPECT_EQ(app_->Calls(), (std::vector<std::string>{"deviceinfo:A", "binary:1001:8:A", "binary:1002:0:A"}));
  EXPECT_EQ(Callbacks(), std::vector<std::string>{"attphoto:A:1001:1001:8:notime"}) << "no callback without bytes";

  app_->FailWith("disk full");
  EXPECT_EQ(config_.AttendancePhotoHandler->HandleBinaryPhoto(ctx_, "A", "1003", "X").Text(), "disk full");
  // The one entry is still that of photo 1001: the failed upload added none.
  EXPECT_EQ(Callbacks().size(), 1u);
}

TEST_F(StampedHandlersTest, DecoratorsAreNamedAfterTheirKind) {
  EXPECT_EQ(config_.AttendanceHandler->Name(), "orvex.AttendanceHandlerAdapter");
  EXPECT_EQ(config_.OperationHandler->Name(), "orvex.OperationHandlerAdapter");
  EXPECT_EQ(config_.UserHandler->Name(), "orvex.UserHandlerAdapter");
  EXPECT_EQ(config_.FingerprintHandler->Name(), "orvex.FingerprintHandlerAdapter");
  EXPECT_EQ(config_.FaceHandler->Name(), "orvex.FaceHandlerAdapter");
  EXPECT_EQ(config_.PhotoHandler->Name(), "orvex.PhotoHandlerAdapter");
  EXPECT_EQ(config_.AttendancePhotoHandler->Name(), "orvex.AttendancePhotoHandlerAdapter");
  EXPECT_EQ(config_.BioDataHandler->Name(), "orvex.BioDataHandlerAdapter");
  EXPECT_EQ(config_.BioPhotoHandler->Name(), "orvex.BioPhotoHandlerAdapter");
  EXPECT_EQ(config_.ErrorLogHandler->Name(), "orvex.ErrorLogHandlerAdapter");
  EXPECT_EQ(config_.IDCardHandler->Name(), "orvex.IDCardHandlerAdapter");
  // The tracker's name also tells that it wraps a device-information handler supplied by the
  // application, here the device double.
  EXPECT_EQ(config_.DeviceInfoHandler->Name(), "orvex.deviceInfoHandlerWithTracker(wrapping custom)");
}

}  // namespace
}  // namespace orvex
