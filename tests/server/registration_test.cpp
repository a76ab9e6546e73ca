// Registration (GET /iclock/cdata): the options reply, the stamps it reports, the
// communication key, and what is handed to device tracking.
#include <gtest/gtest.h>

#include "endpoint_fixture.h"
#include "server/cdata.h"

namespace servertest {
namespace {

using server::Option;

constexpr std::string_view kDefaultBodyABC =
    "GET OPTION FROM: ABC\n"
    "ATTLOGStamp=None\n"
    "OPERLOGStamp=None\n"
    "ATTPHOTOStamp=None\n"
    "BIODATAStamp=None\n"
    "IDCARDStamp=None\n"
    "ERRORLOGStamp=None\n"
    "ErrorDelay=60\n"
    "Delay=30\n"
    "TransTimes=\n"
    "TransInterval=1\n"
    "TransFlag=TransData\tAttLog\tOpLog\n"
    "TimeZone=0\n"
    "Realtime=1\n"
    "ServerVer=OrvexServer/1.0\n"
    "PushProtVer=2.4.1\n";

using RegistrationTest = EndpointTest;

TEST_F(RegistrationTest, DefaultsWithoutHandlersGiveTheSixteenLineBody) {
  HttpResponse res = Serve().Send("GET", "/iclock/cdata?SN=ABC");
  ExpectTextReply(res, kDefaultBodyABC);
  EXPECT_EQ(logs.endpointLog->WithMessage("Sending initial configuration response").at(0).Field("serial"), "ABC");
  EXPECT_TRUE(logs.endpointLog->Has(platform::log::Level::kDebug,
                                    "Device unknown or no stamps found for initial response, using default zero stamps."));
}

TEST_F(RegistrationTest, ReportsRecordedStampsAndHandsTheSelfDescriptionToTracking) {
  model::DeviceInfo known;
  known.SerialNumber = "ABC";
  known.Stamps = std::make_shared<model::Stamps>(model::StampMap{{"ATTLOG", 120}, {"OPERLOG", 0}, {"ERRORLOG", -5}});
  devices->Track(known);
  Serve({server::WithDeviceInfoHandler(devices)});

  HttpResponse res = endpoint->Send(
      "GET", "/iclock/cdata?SN=ABC&options=all&pushver=2.4.1&language=69&INFO=Ver%206.60%20build%207,5,3,100,192.168.1.20");
  ASSERT_EQ(res.status, 200);
  EXPECT_NE(res.body.find("\nATTLOGStamp=120\n"), std::string::npos);
  EXPECT_NE(res.body.find("\nOPERLOGStamp=None\n"), std::string::npos);
  EXPECT_NE(res.body.find("\nERRORLOGStamp=-5\n"), std::string::npos);

  auto handled = devices->Handled();
  ASSERT_EQ(handled.size(), 1u);
  const model::DeviceInfo& info = handled[0].first;
  EXPECT_EQ(info.SerialNumber, "ABC");
  EXPECT_EQ(info.FirmwareVersion, "6.60 build 7");
  EXPECT_EQ(info.UserCount, 5);
  EXPECT_EQ(info.FingerprintCount, 3);
  EXPECT_EQ(info.AttendanceRecordCount, 100);
  EXPECT_EQ(info.IPAddress, "192.168.1.20");
  EXPECT_EQ(info.PushOptions, "all");
  EXPECT_EQ(info.PushVersion, "2.4.1");
  EXPECT_EQ(info.Language, "69");
  EXPECT_EQ(handled[0].second.hostname, "test");
  EXPECT_EQ(devices->Activity().size(), 1u);
}

TEST_F(RegistrationTest, OptionLinesFollowTheConfiguration) {
  struct Case {
    std::string name;
    std::vector<Option> options;
    std::string tail;  // the body after PushProtVer's line
  };
  const std::vector<Case> cases = {
      {"none", {}, ""},
      {"all flags",
       {server::WithEncryption(true), server::WithPingSupport(true), server::WithAttPhotoBase64(true),
        server::WithMultiBioDataSupport("0:1:1"), server::WithMultiBioPhotoSupport("0:1"),
        server::WithPushOptionsHandling(true), server::WithPushOptions("FingerFunOn")},
       "Encrypt=1\nSupportPing=1\nATTPHOTOBase64=1\nMultiBioDataSupport=0:1:1\nMultiBioPhotoSupport=0:1\n"
       "PushOptionsFlag=1\nPushOptions=FingerFunOn\n"},
      {"push options without the flag", {server::WithPushOptions("FingerFunOn")}, ""},
      {"flag without push options", {server::WithPushOptionsHandling(true)}, "PushOptionsFlag=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Option> options = c.options;
    options.push_back(server::WithTimeZone(-5));
    options.push_back(server::WithRealtime(false));
    options.push_back(server::WithTransTimes("00:00;14:05"));
    options.push_back(server::WithServerVersion("3.0"));
    HttpResponse res = Serve(options).Send("GET", "/iclock/cdata?SN=X");
    ASSERT_EQ(res.status, 200);
    const std::string head = "TransTimes=00:00;14:05\nTransInterval=1\nTransFlag=TransData\tAttLog\tOpLog\n"
                             "TimeZone=-5\nRealtime=0\nServerVer=OrvexServer/1.0\nPushProtVer=3.0\n";
    const size_t at = res.body.find("TransTimes=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(res.body.substr(at), head + c.tail);
  }
}

TEST_F(RegistrationTest, CommunicationKeyCases) {
  struct Case {
    std::string query;
    int status;
    std::string message;  // error message, or empty for success
    std::string log;
  };
  const std::vector<Case> cases = {
      {"", 403, "Missing required pushCommKey", "Device registration rejected: Missing required pushCommKey"},
      {"&pushcommkey=wrong", 403, "Invalid pushCommKey", "Device registration rejected: Invalid pushCommKey"},
      {"&pushcommkey=s3cr", 403, "Invalid pushCommKey", "Device registration rejected: Invalid pushCommKey"},
      {"&pushcommkey=s3cret-key", 200, "", "pushCommKey validated successfully"},
  };
  Serve({server::WithPushCommKey("s3cret-key"), server::WithDeviceInfoHandler(devices)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    logs.endpointLog->Clear();
    const size_t handledBefore = devices->Handled().size();
    const size_t activityBefore = devices->Activity().size();
    HttpResponse res = endpoint->Send("GET", "/iclock/cdata?SN=K1" + c.query);
    EXPECT_EQ(devices->Activity().size(), activityBefore + 1);
    auto entries = logs.endpointLog->WithMessage(c.log);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Field("serial"), "K1");
    if (c.status != 200) {
      ExpectErrorReply(res, c.status, c.message);
      EXPECT_EQ(devices->Handled().size(), handledBefore) << "nothing but activity is recorded";
      continue;
    }
    ASSERT_EQ(res.status, 200);
    EXPECT_TRUE(res.body.ends_with("PushProtVer=2.4.1\nPushCommKey=s3cret-key\n"));
    EXPECT_EQ(devices->Handled().back().first.PushCommKey, "s3cret-key");
  }
}

TEST_F(RegistrationTest, TheKeyNeverReachesALogLine) {
  Serve({server::WithPushCommKey("s3cret-key")});
  EXPECT_EQ(endpoint->Send("GET", "/iclock/cdata?SN=K1&pushcommkey=s3cret-key").status, 200);
  EXPECT_EQ(endpoint->Send("GET", "/iclock/cdata?SN=K1&pushcommkey=guess-key").status, 403);

  auto received = logs.endpointLog->WithMessage("Received /iclock/cdata request");
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].Field("query"), R"({"SN":["K1"],"pushcommkey":["***"]})");
  auto traced = logs.defaultLog->WithMessage("Initial response body");
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_TRUE(traced[0].Field("response")->ends_with("PushProtVer=2.4.1\n"));
  for (const auto& capture : {logs.endpointLog, logs.defaultLog, logs.codecLog}) {
    EXPECT_EQ(capture->AllText().find("s3cret-key"), std::string::npos);
    EXPECT_EQ(capture->AllText().find("guess-key"), std::string::npos);
  }
}

TEST(CommKeyMatchesTest, ComparesWholeKeys) {
  EXPECT_TRUE(server::commKeyMatches("abc", "abc"));
  EXPECT_FALSE(server::commKeyMatches("abd", "abc"));
  EXPECT_FALSE(server::commKeyMatches("ab", "abc"));
  EXPECT_FALSE(server::commKeyMatches("abcd", "abc"));
  EXPECT_FALSE(server::commKeyMatches(std::string_view("abc\0", 4), "abc"));
}

}  // namespace
}  // namespace servertest
