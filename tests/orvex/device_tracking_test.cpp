/*
 * Puts the facade's device tracker on a hand-moved clock and watches devices connect, fall silent
 * and come back. Registrations (Handle) and polls (UpdateActivity) go through the handler slot of
 * the endpoint's config; the disconnect check then compares a device's last activity with the
 * timeout. Registering connects a device, while activity alone just moves its time. Where the
 * application has a handler, the tracker passes calls on to it and prefers its answer for device
 * information. Results are read from the device handle, the captured log and the recorded
 * callbacks.
 */
#include <gtest/gtest.h>

#include <memory>

#include "facade_fixture.h"
#include "orvex/device.h"
#include "platform/log/capture_writer.h"

namespace orvex {
namespace {

using namespace std::chrono_literals;
using platform::Time;
using testing_support::At;
using testing_support::CallbackLog;
using testing_support::RecordingApp;

model::DeviceInfo Info(const std::string& serial, const std::string& ip = "") {
  model::DeviceInfo info;
  info.SerialNumber = serial;
  info.IPAddress = ip;
  return info;
}

// A facade whose device-information slot is its tracker, on a manual clock, recording
// the connect and disconnect callbacks.
class DeviceTrackingTest : public ::testing::Test {
 protected:
  void SetUp() override { Build({}); }

  // May be called again within a test to start over with other options. The log capture is then
  // new, but callbacks_ and the clock carry on, so callback entries add up over several builds.
  void Build(std::vector<Option> extra, bool withApp = true) {
    auto [logger, capture] = platform::log::NewCaptureLogger();
    capture_ = capture;
    std::vector<Option> options{
        WithLogger(logger), WithClock(clock_),
        WithOnDeviceConnect([this](const DevicePtr& d) { callbacks_.Add("connect:" + d->SerialNumber()); }),
        WithOnDeviceDisconnect([this](const DevicePtr& d) { callbacks_.Add("disconnect:" + d->SerialNumber()); })};
    if (withApp) {
      // The application's handlers are given as options like the rest; the tracker wraps the
      // device handler, so tracker_ below is not app_->devices itself.
      options.push_back(orvex::WithDeviceInfoHandler(app_->devices));
      options.push_back(orvex::WithBioDataHandler(app_->bioData));
    }
    for (auto& o : extra) options.push_back(std::move(o));
    facade_ = ServerTestAccess::Make(options);
    tracker_ = ServerTestAccess::EndpointConfig(*facade_).DeviceInfoHandler;
  }

  std::vector<std::string> Callbacks() { return callbacks_.SortedAfter(*facade_); }
  // Runs the disconnect check on demand, so a test decides when it happens and needs no running
  // tracker loop.
  void Check() { ServerTestAccess::CheckDisconnected(*facade_); }

  const platform::Context ctx_ = platform::Context::Background();
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>(At(1'700'000'000));
  std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
  std::shared_ptr<platform::log::CaptureWriter> capture_;
  // Declared before facade_ and so destroyed after it, because the facade's callbacks write here.
  CallbackLog callbacks_;
  std::unique_ptr<Server> facade_;
  std::shared_ptr<server::DeviceInfoHandler> tracker_;
};

TEST_F(DeviceTrackingTest, RegistrationTracksANewDeviceAsConnected) {
  tracker_->Handle(ctx_, "A", Info("A", "10.0.0.7"));
  DevicePtr device = facade_->GetDevice("A");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->SerialNumber(), "A");
  EXPECT_EQ(device->State(), kStateConnected);
  EXPECT_EQ(device->LastActive(), At(1'700'000'000));
  EXPECT_EQ(device->Info().IPAddress, "10.0.0.7");
  EXPECT_EQ(device->String(), "Device{SN: A, State: connected, LastActive: 2023-11-14T22:13:20Z}");
  // The tracker does not keep the registration to itself: the application's handler has received
  // it too.
  EXPECT_EQ(app_->Calls(), std::vector<std::string>{"deviceinfo:A"});
  auto connected = capture_->WithMessage("Device connected");
  ASSERT_EQ(connected.size(), 1u);
  EXPECT_EQ(connected[0].Field("ip"), "10.0.0.7");
  EXPECT_EQ(Callbacks(), std::vector<std::string>{"connect:A"});
  EXPECT_EQ(facade_->GetDevice("B"), nullptr);
  // The device's stamps are the record the facade's stamp decorators advance.
  ASSERT_FALSE(ServerTestAccess::EndpointConfig(*facade_).BioDataHandler->Handle(ctx_, "A", {model::BioData{}}));
  // The upload moved the BIODATA stamp to the clock's time in Unix seconds, and the handle
  // obtained before the upload sees it.
  EXPECT_EQ(device->Stamps()->Get("BIODATA"), 1'700'000'000);
}

TEST_F(DeviceTrackingTest, TrackingAConnectedDeviceReplacesItsInfoWithoutACallback) {
  tracker_->Handle(ctx_, "A", Info("A", "10.0.0.7"));
  clock_->Advance(10s);
  tracker_->Handle(ctx_, "A", Info("A", "10.0.0.8"));
  DevicePtr device = facade_->GetDevice("A");
  EXPECT_EQ(device->Info().IPAddress, "10.0.0.8");
  EXPECT_EQ(device->LastActive(), At(1'700'000'010));
  // The second registration finds the device connected, so it takes over the new address and time
  // and logs this message; the connect callback has run just once.
  EXPECT_EQ(capture_->Count("Device activity detected (already connected)"), 1u);
  EXPECT_EQ(Callbacks(), std::vector<std::string>{"connect:A"});
}

TEST_F(DeviceTrackingTest, SilenceBeyondTheTimeoutDisconnectsAndOnlyRegistrationReconnects) {
  tracker_->Handle(ctx_, "A", Info("A"));
  tracker_->Handle(ctx_, "B", Info("B"));
  // In seconds from the start: B reports at 60, the checks run at 90 and 91, then A reports and
  // the last check runs at 191.
  clock_->Advance(60s);
  tracker_->UpdateActivity(ctx_, "B", clock_->Now());
  clock_->Advance(30s);  // A silent for exactly the 90 s timeout: still connected
  Check();
  EXPECT_EQ(facade_->GetDevice("A")->State(), kStateConnected);

  // One second more makes 91 s of silence for A, which is over the limit of 90. B was last heard
  // at 60, so it has been silent for 31 s and stays connected.
  clock_->Advance(1s);
  Check();
  EXPECT_EQ(facade_->GetDevice("A")->State(), kStateDisconnected);
  EXPECT_EQ(facade_->GetDevice("B")->State(), kStateConnected);
  auto marked = capture_->WithMessage("Device marked as disconnected");
  ASSERT_EQ(marked.size(), 1u);
  EXPECT_EQ(marked[0].Field("serial"), "A");
  EXPECT_EQ(marked[0].Field("inactive_for"), "1m31s");
  EXPECT_EQ(marked[0].Field("timeout"), "1m30s");
  EXPECT_EQ(capture_->WithMessage("Finished disconnect check")[0].Field("count"), "1");

  // Polls move LastActive but the device stays disconnected, and is not marked again.
  clock_->Advance(100s);
  // A is active again at this very moment, yet the check below leaves it disconnected: activity
  // does not reconnect a device. B has by now been silent for 131 s and is marked in the same
  // check.
  tracker_->UpdateActivity(ctx_, "A", clock_->Now());
  EXPECT_EQ(facade_->GetDevice("A")->LastActive(), clock_->Now());
  Check();
  EXPECT_EQ(facade_->GetDevice("A")->State(), kStateDisconnected);
  EXPECT_EQ(capture_->Count("Device marked as disconnected"), 2u) << "B went silent meanwhile";

  tracker_->Handle(ctx_, "A", Info("A"));
  EXPECT_EQ(facade_->GetDevice("A")->State(), kStateConnected);
  EXPECT_EQ(capture_->Count("Device reconnected"), 1u);
  // The list is sorted, not in order of time. A appears twice under connect, once for its first
  // registration and once for its return.
  EXPECT_EQ(Callbacks(), (std::vector<std::string>{"connect:A", "connect:A", "connect:B", "disconnect:A",
                                                   "disconnect:B"}));
}

TEST_F(DeviceTrackingTest, TheActivityTimeoutHasAFifteenSecondFloor) {
  // The 5 s asked for are raised to 15 s. Silence of exactly 15 s is still within the limit, and
  // 16 s is beyond it.
  Build({WithDeviceActivityTimeout(5s)});
  tracker_->Handle(ctx_, "A", Info("A"));
  clock_->Advance(15s);
  Check();
  EXPECT_EQ(facade_->GetDevice("A")->State(), kStateConnected);
  clock_->Advance(1s);
  Check();
  EXPECT_EQ(facade_->GetDevice("A")->State(), kStateDisconnected);
}

TEST_F(DeviceTrackingTest, TheCheckIntervalHasAFiveSecondFloor) {
  struct Case {
    std::vector<Option> options;
    std::string interval;
  };
  // With no option the interval is 30 s; 1 s is raised to the floor of 5 s, and 7 s is above the
  // floor and kept.
  std::vector<Case> cases;
  cases.push_back({{}, "30s"});
  cases.push_back({{WithDeviceCheckInterval(1s)}, "5s"});
  cases.push_back({{WithDeviceCheckInterval(7s)}, "7s"});
  for (Case& c : cases) {
    Build(std::move(c.options));
    auto cancelled = platform::WithCancel(platform::Context::Background());
    // Cancelling before Run makes it log its start and return at once, so the test can call it on
    // its own thread without waiting for an interval.
    cancelled.cancel();
    ServerTestAccess::Tracker(*facade_)->Run(cancelled.ctx);
    auto started = capture_->WithMessage("Device connection tracker started");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].Field("interval"), c.interval);
    EXPECT_EQ(capture_->Count("Device connection tracker stopping (context cancelled)..."), 1u);
  }
}

TEST_F(DeviceTrackingTest, ActivityOfAnUntrackedDeviceIsPassedOnButCreatesNothing) {
  // The application still hears of the activity, since it may know devices the tracker does not;
  // the tracker itself only warns, as a device is created by registration and not by a poll.
  tracker_->UpdateActivity(ctx_, "ghost", clock_->Now());
  EXPECT_EQ(facade_->GetDevice("ghost"), nullptr);
  auto activity = app_->devices->Activity();
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(activity[0].first, "ghost");
  EXPECT_TRUE(capture_->Has(platform::log::Level::kWarn, "Activity received for untracked device"));
}

TEST_F(DeviceTrackingTest, GetDeviceInfoPrefersTheApplicationAndCorrectsSerialNumbers) {
  struct Case {
    const char* name;
    std::optional<model::DeviceInfo> tracked;  // given to the tracker first
    std::optional<model::DeviceInfo> app;      // what the application knows
    std::optional<std::string> wantIP;         // nullopt: not found
    const char* logged;                        // a message expected, or nullptr
  };
  model::DeviceInfo appInfo = Info("A", "app");
  model::DeviceInfo noSerial = Info("", "app");
  model::DeviceInfo otherSerial = Info("Z", "app");
  // The tracked record has the address "tracked" and the application's has "app", so the address
  // tells which of the two answered.
  const std::vector<Case> cases = {
      {"unknown", std::nullopt, std::nullopt, std::nullopt, nullptr},
      {"tracked only", Info("A", "tracked"), std::nullopt, "tracked", nullptr},
      {"both", Info("A", "tracked"), appInfo, "app", nullptr},
      {"application only", std::nullopt, appInfo, "app",
       "Device found in implementation but not internal tracker - added to tracker"},
      {"no serial", Info("A", "tracked"), noSerial, "app", "DeviceInfo missing SerialNumber; populating from parameter."},
      {"other serial", Info("A", "tracked"), otherSerial, "app", "CRITICAL: SerialNumber mismatch!"},
  };
  for (const Case& c : cases) {
    // A new application for each case keeps records from the case before out of this one. It has
    // to exist before Build, which hands its handlers to the facade.
    app_ = std::make_shared<RecordingApp>();
    Build({});
    if (c.tracked) tracker_->Handle(ctx_, "A", *c.tracked);
    if (c.app) app_->Know("A", *c.app);

    auto got = tracker_->GetDeviceInfo(ctx_, "A");
    ASSERT_EQ(got.has_value(), c.wantIP.has_value()) << c.name;
    if (got) {
      // The record carries the serial that was asked for, even where the application left it empty
      // or answered with Z.
      EXPECT_EQ(got->SerialNumber, "A") << c.name;
      EXPECT_EQ(got->IPAddress, *c.wantIP) << c.name;
      EXPECT_NE(facade_->GetDevice("A"), nullptr) << c.name << ": tracked from now on";
    }
    if (c.logged) {
      EXPECT_EQ(capture_->Count(c.logged), 1u) << c.name;
    }
  }
}

TEST_F(DeviceTrackingTest, ADeviceOnlyTheApplicationKnowsIsHandedBackToIt) {
  app_->Know("A", Info("A", "app"));
  (void)tracker_->GetDeviceInfo(ctx_, "A");
  EXPECT_EQ(facade_->GetDevice("A")->Info().IPAddress, "app");
  // The lookup made the tracker register the device, and that registration went on to the
  // application like one from a terminal, with its own record as content. It also counts as a
  // connect, as the callback shows.
  auto handed = app_->devices->Handled();
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(handed[0].first.IPAddress, "app");
  EXPECT_EQ(Callbacks(), std::vector<std::string>{"connect:A"});
}

TEST_F(DeviceTrackingTest, WithoutAnApplicationHandlerTheTrackerAnswersAlone) {
  // With no application handler, the tracker's own record is the single source: nothing is found
  // until Handle has stored one.
  Build({}, /*withApp=*/false);
  EXPECT_EQ(tracker_->Name(), "orvex.deviceInfoHandlerWithTracker(default)");
  EXPECT_FALSE(tracker_->GetDeviceInfo(ctx_, "A"));
  model::DeviceInfo basic;  // a poll's record: serial only
  basic.SerialNumber = "A";
  tracker_->Handle(ctx_, "A", basic);
  tracker_->UpdateActivity(ctx_, "A", At(1'700'000'100));
  auto got = tracker_->GetDeviceInfo(ctx_, "A");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->SerialNumber, "A");
  // The time comes from the caller of UpdateActivity, 100 s ahead of the clock, and not from the
  // clock itself.
  EXPECT_EQ(facade_->GetDevice("A")->LastActive(), At(1'700'000'100));

  // The text form shows whole seconds even when the activity time carries a fraction.
  tracker_->UpdateActivity(ctx_, "A", platform::Time::FromUnix(1'700'000'200, 123'456'789));
  // 1,700,000,200 is 200 s, or 3 min 20 s, after the start at 22:13:20, hence 22:16:40; the
  // 123,456,789 ns do not appear.
  EXPECT_EQ(facade_->GetDevice("A")->String(), "Device{SN: A, State: connected, LastActive: 2023-11-14T22:16:40Z}");
}

}  // namespace
}  // namespace orvex
