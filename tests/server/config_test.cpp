// The endpoint's configuration: defaults, options, validation and the fatal end of an
// invalid configuration.
#include <gtest/gtest.h>

#include "endpoint_fixture.h"

namespace servertest {
namespace {

using namespace std::chrono_literals;
using server::Config;

// These values are what a server runs with when no option is given, so changing one changes the
// behaviour of existing set-ups.
TEST(ConfigTest, Defaults) {
  Config c;
  EXPECT_EQ(c.HTTP.listenAddress, ":8081");
  EXPECT_EQ(c.HTTP.readTimeout, 30s);
  EXPECT_EQ(c.HTTP.writeTimeout, 30s);
  EXPECT_EQ(c.Registration.TimeZone, 0);
  EXPECT_TRUE(c.Registration.Realtime);
  EXPECT_EQ(c.Registration.TransInterval, 1);
  EXPECT_EQ(c.Registration.TransTimes, "");
  EXPECT_EQ(c.Registration.ServerVersion, "2.4.1");
  EXPECT_EQ(c.Registration.TransFlag, "TransData\tAttLog\tOpLog");
  EXPECT_EQ(c.Registration.ErrorDelay, 60);
  EXPECT_EQ(c.Registration.Delay, 30);
  EXPECT_EQ(c.Logger.level(), platform::log::Level::kInfo);
  // The body limit is 33,554,432 bytes and the header limit 65,536 bytes.
  EXPECT_EQ(c.HTTP.maxBodyBytes, 32u * 1024 * 1024);
  EXPECT_EQ(c.HTTP.maxHeaderBytes, 64u * 1024);
  EXPECT_EQ(c.HTTP.workerThreads, 64u);
  EXPECT_EQ(c.HTTP.ioThreads, 0u);
  // Validate() returns an error object that converts to false when there is none, so this line
  // states that the defaults are valid as they stand.
  EXPECT_FALSE(c.Validate());
}

TEST(ConfigTest, ValidateReportsTheFirstRuleThatFails) {
  struct Case {
    std::string name;
    std::vector<server::Option> options;
    std::string error;  // empty: valid
  };
  // Rows with two broken settings fix the order of the rules: the interval of -1 is set before the
  // time zone of 20, but the time zone is reported. The limits are tested from both sides, with 14
  // and -12 accepted and 15 and -13 refused. The TLS files must be given together or not at all.
  const std::vector<Case> cases = {
      {"no address", {server::WithListenAddress("")}, "listen address is required"},
      {"address before time-outs", {server::WithListenAddress(""), server::WithTimeouts(0s, 0s)},
       "listen address is required"},
      {"read time-out zero", {server::WithTimeouts(0s, 1s)}, "read timeout must be positive"},
      {"write time-out negative", {server::WithTimeouts(1s, -1s)}, "write timeout must be positive"},
      {"time zone 14", {server::WithTimeZone(14)}, ""},
      {"time zone 15", {server::WithTimeZone(15)}, "timezone must be between -12 and +14 (hours offset)"},
      {"time zone -12", {server::WithTimeZone(-12)}, ""},
      {"time zone -13", {server::WithTimeZone(-13)}, "timezone must be between -12 and +14 (hours offset)"},
      {"interval 0", {server::WithTransInterval(0)}, ""},
      {"interval -1", {server::WithTransInterval(-1)}, "transmission interval must be non-negative"},
      {"time zone before interval", {server::WithTransInterval(-1), server::WithTimeZone(20)},
       "timezone must be between -12 and +14 (hours offset)"},
      {"key file only", {server::WithTLS("", "key.pem")}, "both TLSCertFile and TLSKeyFile must be provided for TLS"},
      {"cert file only", {server::WithTLS("cert.pem", "")}, "both TLSCertFile and TLSKeyFile must be provided for TLS"},
      {"both TLS files", {server::WithTLS("cert.pem", "key.pem")}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new configuration for each case keeps a broken setting from leaking into the next one.
    Config config;
    for (const auto& option : c.options) option(config);
    // The text of an absent error is empty, so one comparison serves the valid and the invalid
    // rows.
    EXPECT_EQ(config.Validate().Text(), c.error);
  }
}

TEST(ConfigTest, LaterOptionsWinAndGetConfigReturnsTheResult) {
  // The capturing logger is passed in as an option, so the messages that NewServer writes while it
  // sets up the handlers can be counted below.
  auto [logger, capture] = platform::log::NewCaptureLogger();
  auto devices = std::make_shared<FakeDevices>();
  // Delay is given twice on purpose: options are applied in order, so 7 replaces 5.
  auto s = server::Server::NewServer({server::WithLogger(logger), server::WithDelay(5), server::WithDelay(7),
                                      server::WithTimeouts(1s, 2s), server::WithDeviceInfoHandler(devices),
                                      server::WithPushCommKey("k"), server::WithWorkerThreads(3)});
  Config c = s->GetConfig();
  EXPECT_EQ(c.Registration.Delay, 7);
  EXPECT_EQ(c.HTTP.readTimeout, 1s);
  EXPECT_EQ(c.HTTP.writeTimeout, 2s);
  // Comparing shared pointers compares addresses: the configuration must hold the very object that
  // was passed in.
  EXPECT_EQ(c.DeviceInfoHandler, devices);
  EXPECT_EQ(c.Registration.PushCommKey, "k");
  EXPECT_EQ(c.HTTP.workerThreads, 3u);
  EXPECT_EQ(capture->Count("Registering Orvex HTTP handlers..."), 1u);
  EXPECT_EQ(capture->Count("Handler registration complete."), 1u);
  EXPECT_EQ(capture->Count("Internal server configured"), 1u);
}

class NewServerDeathTest : public testing::Test {
 protected:
  // In this style the child process starts the test program afresh instead of going on from a
  // fork, which matters once other threads may be running.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(NewServerDeathTest, AnInvalidConfigurationEndsTheProcess) {
  // The statement runs in a child process, and the pattern is matched against its standard error,
  // where the broken rule must come before the general message. In the second case the logger is
  // silent, yet the general message still has to appear there.
  EXPECT_EXIT(server::Server::NewServer({server::WithTLS("", "key.pem")}), testing::ExitedWithCode(255),
              "both TLSCertFile and TLSKeyFile must be provided for TLS.*Invalid server configuration");
  // A logger that writes nothing does not keep the process alive.
  EXPECT_EXIT(server::Server::NewServer({server::WithLogger(platform::log::Logger()), server::WithTimeZone(99)}),
              testing::ExitedWithCode(255), "Invalid server configuration");
}

}  // namespace
}  // namespace servertest
