/*
 * Checks how the facade turns its options into the endpoint's configuration. Most tests pass a
 * list of option functions to ServerTestAccess::Make, then read the resulting server::Config back
 * through EndpointConfig, with a capture logger or captured stderr showing what construction
 * logged. No test calls Start, so addresses and certificate paths are compared as plain values.
 * The last test skips the facade and applies options straight to an orvexBuildOptions.
 */
#include "orvex/options.h"

#include <gtest/gtest.h>

#include "facade_fixture.h"
#include "platform/log/capture_writer.h"

namespace orvex {
namespace {

using namespace std::chrono_literals;

TEST(Options, DefaultsReachTheEndpointWithTheInMemoryQueueAndTheTracker) {
  auto [logger, capture] = platform::log::NewCaptureLogger();
  auto facade = ServerTestAccess::Make({WithLogger(logger)});
  const server::Config c = ServerTestAccess::EndpointConfig(*facade);
  EXPECT_EQ(c.HTTP.listenAddress, ":8081");
  EXPECT_EQ(c.HTTP.readTimeout, 30s);
  EXPECT_EQ(c.HTTP.writeTimeout, 30s);
  EXPECT_EQ(c.HTTP.tlsCertFile, "");
  EXPECT_EQ(c.Registration.TimeZone, 0);
  EXPECT_TRUE(c.Registration.Realtime);
  EXPECT_EQ(c.Registration.TransInterval, 1);
  EXPECT_EQ(c.Registration.TransTimes, "");
  // The default flag list is separated by tabs, and the comparison covers the separators too.
  EXPECT_EQ(c.Registration.TransFlag, "TransData\tAttLog\tOpLog");
  EXPECT_EQ(c.Registration.ServerVersion, "2.4.1");
  EXPECT_EQ(c.Registration.ErrorDelay, 60);
  EXPECT_EQ(c.Registration.Delay, 30);
  EXPECT_EQ(c.Registration.PushCommKey, "");
  EXPECT_FALSE(c.Registration.Encrypt);
  EXPECT_FALSE(c.Registration.SupportPing);
  EXPECT_FALSE(c.Registration.AttPhotoBase64);
  EXPECT_FALSE(c.Registration.PushOptionsFlag);
  ASSERT_NE(c.CommandProvider, nullptr);
  EXPECT_EQ(c.CommandProvider->Name(), "orvex.InMemoryCommandProvider");
  ASSERT_NE(c.DeviceInfoHandler, nullptr);
  // Unlike the handlers checked below, this one is set even when the application supplies none.
  // The suffix of its name tells the two cases apart: "default" here, "wrapping custom" when all
  // handlers are given.
  EXPECT_EQ(c.DeviceInfoHandler->Name(), "orvex.deviceInfoHandlerWithTracker(default)");
  EXPECT_EQ(c.AttendanceHandler, nullptr) << "no application handler, no adapter";
  EXPECT_EQ(c.IDCardHandler, nullptr);
  EXPECT_EQ(c.Logger.level(), platform::log::Level::kTrace) << "the facade's logger";
  // Validate returns something that is true on an error, so this says the defaults pass validation
  // with no option but the logger.
  EXPECT_FALSE(c.Validate());
  EXPECT_EQ(capture->WithMessage("Using default InMemoryCommandProvider.")[0].Field("provider"),
            "orvex.InMemoryCommandProvider");
}

TEST(Options, WithoutALoggerTheFacadeLogsToTheConsoleAtInfoLevelInColour) {
  // The capture has to begin before Make, because the lines under test are written while the
  // facade is being built. Reading the captured text also ends the capture.
  testing::internal::CaptureStderr();
  auto facade = ServerTestAccess::Make({});
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ServerTestAccess::EndpointConfig(*facade).Logger.level(), platform::log::Level::kInfo);
  EXPECT_NE(written.find("No logger provided via options, using default console logger."), std::string::npos);
  EXPECT_NE(written.find("Using default InMemoryCommandProvider."), std::string::npos) << "info lines are written";
  // Escape followed by "[" opens an ANSI terminal sequence, which plain text would not contain.
  EXPECT_NE(written.find("\x1b["), std::string::npos) << "in colour";
}

TEST(Options, EveryOptionReachesTheEndpointAndLaterOnesWin) {
  auto app = std::make_shared<testing_support::RecordingApp>();
  // The handlers go in first and the loop appends the rest, so the vector's order is the order in
  // which options take effect.
  std::vector<Option> options = testing_support::AllHandlers(app);
  for (Option o : {WithAddress(":1"), WithAddress("127.0.0.1:9000"), WithTimeouts(5s, 7s), WithTimeZone(-3),
                   WithRealtime(false), WithTransInterval(4), WithTransTimes("00:00;12:00"), WithTransFlag("AttLog"),
                   WithServerVersion("3.0"), WithPushCommKey("k"), WithPingSupport(true), WithAttPhotoBase64(true),
                   WithLogger(platform::log::Logger())}) {
    options.push_back(o);
  }
  auto facade = ServerTestAccess::Make(options);
  const server::Config c = ServerTestAccess::EndpointConfig(*facade);
  EXPECT_EQ(c.HTTP.listenAddress, "127.0.0.1:9000");
  EXPECT_EQ(c.HTTP.readTimeout, 5s);
  EXPECT_EQ(c.HTTP.writeTimeout, 7s);
  EXPECT_EQ(c.Registration.TimeZone, -3);
  EXPECT_FALSE(c.Registration.Realtime);
  EXPECT_EQ(c.Registration.TransInterval, 4);
  EXPECT_EQ(c.Registration.TransTimes, "00:00;12:00");
  EXPECT_EQ(c.Registration.TransFlag, "AttLog");
  EXPECT_EQ(c.Registration.ServerVersion, "3.0");
  EXPECT_EQ(c.Registration.PushCommKey, "k");
  EXPECT_TRUE(c.Registration.SupportPing);
  EXPECT_TRUE(c.Registration.AttPhotoBase64);
  // The handlers are reduced to null checks so that one loop can cover them all. A failure here
  // does not say which one was missing.
  for (bool set : {c.AttendanceHandler != nullptr, c.OperationHandler != nullptr, c.UserHandler != nullptr,
                   c.FingerprintHandler != nullptr, c.FaceHandler != nullptr, c.PhotoHandler != nullptr,
                   c.AttendancePhotoHandler != nullptr, c.BioDataHandler != nullptr, c.BioPhotoHandler != nullptr,
                   c.ErrorLogHandler != nullptr, c.IDCardHandler != nullptr}) {
    EXPECT_TRUE(set);
  }
  // A custom device info handler does not replace the tracker's wrapper but is placed inside it.
  EXPECT_EQ(c.DeviceInfoHandler->Name(), "orvex.deviceInfoHandlerWithTracker(wrapping custom)");
}

TEST(Options, TLSFilesReachTheEndpointUnlessTheyAreToBeGenerated) {
  struct Case {
    std::string cert, key;
    bool tls;
  };
  // TLS needs a usable certificate and a key together. The first case has both; the second holds
  // the marker "__generate__" in place of a certificate path, and the third has an empty key, so
  // both must leave the endpoint's two file fields empty.
  for (const Case& c : std::vector<Case>{{"/etc/a.crt", "/etc/a.key", true},
                                         {"__generate__", "/etc/a.key", false},
                                         {"/etc/a.crt", "", false}}) {
    auto [logger, capture] = platform::log::NewCaptureLogger();
    // An option is any callable taking orvexBuildOptions&, so a lambda can set the two fields
    // directly.
    auto facade = ServerTestAccess::Make({WithLogger(logger), [&](orvexBuildOptions& o) {
                                            o.http.tlsCertFile = c.cert;
                                            o.http.tlsKeyFile = c.key;
                                          }});
    const server::Config config = ServerTestAccess::EndpointConfig(*facade);
    EXPECT_EQ(config.HTTP.tlsCertFile, c.tls ? c.cert : "") << c.cert;
    EXPECT_EQ(config.HTTP.tlsKeyFile, c.tls ? c.key : "") << c.cert;
    // The log line must agree with the configuration: one entry when the files are passed on, none
    // otherwise.
    EXPECT_EQ(capture->Count("TLS configured using provided/generated files."), c.tls ? 1u : 0u) << c.cert;
  }
}

TEST(Options, TheActivityTimeoutIsRaisedToItsFloor) {
  orvexBuildOptions o;
  // 5s lies below the 15s floor and is raised to it, while the 1h set next is above the floor and
  // is kept as given.
  WithDeviceActivityTimeout(5s)(o);
  EXPECT_EQ(o.deviceActivityTimeout, 15s);
  WithDeviceActivityTimeout(1h)(o);
  EXPECT_EQ(o.deviceActivityTimeout, 1h);
  // No floor is applied at this stage, so 1s is stored unchanged.
  WithDeviceCheckInterval(1s)(o);
  EXPECT_EQ(o.deviceCheckInterval, 1s) << "the tracker applies the interval's floor";
}

}  // namespace
}  // namespace orvex
