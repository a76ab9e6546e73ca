// Under a communication key, only a terminal that registered with it is served, and only
// from the address it registered from; serial numbers no terminal could have are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "endpoint_fixture.h"
#include "server/registration_guard.h"
#include "server/terminal_request.h"

namespace servertest {
namespace {

using test_support::RawHttpClient;

constexpr std::string_view kKey = "s3cret-key";
const std::string kPhoto = std::string("PIN=1\nSN=REAL\nsize=3\nCMD=uploadphoto\n") + '\0' + "abc";
const std::string kPunch = "7\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\n";
const std::string kReply = "ID=1&Return=0&CMD=REBOOT\n";

class RegistrationGuardTest : public EndpointTest {
 protected:
  void SetUp() override {
    Serve({server::WithPushCommKey(std::string(kKey)), server::WithDeviceInfoHandler(devices),
           server::WithCommandProvider(commands), server::WithAttendanceHandler(punches),
           server::WithAttendancePhotoHandler(photos)});
  }

  // One request from sourceIp on a fresh connection.
  HttpResponse SendFrom(const char* sourceIp, std::string_view method, std::string_view target,
                        std::string_view body = {}) {
    RawHttpClient client(endpoint->port(), false, sourceIp);
    EXPECT_TRUE(client.connected()) << "cannot connect from " << sourceIp;
    client.Send(test_support::RequestText(method, target, {}, body));
    return client.ReadResponse().value_or(HttpResponse{});
  }
  HttpResponse RegisterFrom(const char* sourceIp) {
    return SendFrom(sourceIp, "GET", "/iclock/cdata?SN=REAL&pushcommkey=" + std::string(kKey));
  }

  // Sends every guarded request for REAL from sourceIp and checks that each is turned
  // away with nothing stored or handed out.
  void ExpectTurnedAway(const char* sourceIp) {
    model::Command reboot{"1", "REBOOT", {}, platform::Time::Now()};
    commands->QueueCommand(platform::Context::Background(), "REAL", reboot);
    const size_t activity = devices->Activity().size();
    ExpectErrorReply(SendFrom(sourceIp, "POST", "/iclock/cdata?SN=REAL&table=ATTLOG", kPunch), 403,
                     "Device not registered");
    ExpectErrorReply(SendFrom(sourceIp, "POST", "/iclock/devicecmd?SN=REAL", kReply), 403, "Device not registered");
    ExpectErrorReply(SendFrom(sourceIp, "POST", "/iclock/fdata?SN=REAL&table=ATTPHOTO", kPhoto), 403,
                     "Device not registered");
    ExpectBareOK(SendFrom(sourceIp, "GET", "/iclock/getrequest?SN=REAL&INFO=Ver%20forged,1"));
    EXPECT_TRUE(punches->Calls().empty());
    EXPECT_TRUE(photos->BinaryCalls().empty());
    EXPECT_TRUE(commands->Responses().empty());
    EXPECT_EQ(devices->Activity().size(), activity) << "a refused request is no sign of life";
    // The command is still pending: the next served poll receives it.
  }

  std::shared_ptr<RecordingHandler<model::AttendanceRecord>> punches =
      std::make_shared<RecordingHandler<model::AttendanceRecord>>();
  std::shared_ptr<RecordingPhotoHandler> photos = std::make_shared<RecordingPhotoHandler>();
};

TEST_F(RegistrationGuardTest, ASerialThatNeverRegisteredIsTurnedAwayOnEveryPath) {
  ExpectTurnedAway("127.0.0.1");
  // A wrong key registers nothing.
  EXPECT_EQ(SendFrom("127.0.0.1", "GET", "/iclock/cdata?SN=REAL&pushcommkey=guess").status, 403);
  ExpectErrorReply(SendFrom("127.0.0.1", "POST", "/iclock/cdata?SN=REAL&table=ATTLOG", kPunch), 403,
                   "Device not registered");
  // Ping and exchange store and hand out nothing: they stay open.
  ExpectBareOK(SendFrom("127.0.0.1", "GET", "/iclock/ping?SN=REAL"));

  auto warned = logs.endpointLog->WithMessage("Device not registered");
  ASSERT_EQ(warned.size(), 1u) << "one warning a minute per serial number";
  EXPECT_EQ(warned[0].level, platform::log::Level::kWarn);
  EXPECT_EQ(warned[0].Field("serial"), "REAL");
  EXPECT_EQ(warned[0].Field("remote"), "127.0.0.1");
}

TEST_F(RegistrationGuardTest, ARegisteredSerialIsServedOnlyFromTheAddressItRegisteredFrom) {
  ASSERT_EQ(RegisterFrom("127.0.0.1").status, 200);
  ExpectTurnedAway("127.0.0.2");

  // From its own address it is served, and its poll gets the commands kept for it.
  ExpectTextReply(SendFrom("127.0.0.1", "POST", "/iclock/cdata?SN=REAL&table=ATTLOG", kPunch), "OK: 1");
  ExpectTextReply(SendFrom("127.0.0.1", "GET", "/iclock/getrequest?SN=REAL"), "C:1:REBOOT\n");
  ExpectBareOK(SendFrom("127.0.0.1", "POST", "/iclock/fdata?SN=REAL&table=ATTPHOTO", kPhoto));
  ExpectBareOK(SendFrom("127.0.0.1", "POST", "/iclock/devicecmd?SN=REAL", kReply));
  EXPECT_EQ(punches->RecordCount(), 1u);
  EXPECT_EQ(photos->BinaryCalls().size(), 1u);
  EXPECT_EQ(commands->Responses().size(), 1u);
}

TEST_F(RegistrationGuardTest, ATerminalThatMovedIsServedOnceItRegistersFromItsNewAddress) {
  ASSERT_EQ(RegisterFrom("127.0.0.1").status, 200);
  ExpectErrorReply(SendFrom("127.0.0.2", "POST", "/iclock/cdata?SN=REAL&table=ATTLOG", kPunch), 403,
                   "Device not registered");
  ASSERT_EQ(RegisterFrom("127.0.0.2").status, 200);
  ExpectTextReply(SendFrom("127.0.0.2", "POST", "/iclock/cdata?SN=REAL&table=ATTLOG", kPunch), "OK: 1");
  ExpectErrorReply(SendFrom("127.0.0.1", "POST", "/iclock/cdata?SN=REAL&table=ATTLOG", kPunch), 403,
                   "Device not registered");
  EXPECT_EQ(punches->RecordCount(), 1u);
}

TEST_F(EndpointTest, WithoutAKeyEveryTerminalIsServedAsBefore) {
  auto punches = std::make_shared<RecordingHandler<model::AttendanceRecord>>();
  Serve({server::WithAttendanceHandler(punches), server::WithCommandProvider(commands)});
  ExpectTextReply(endpoint->Send("POST", "/iclock/cdata?SN=NEW&table=ATTLOG", kPunch), "OK: 1");
  ExpectBareOK(endpoint->Send("GET", "/iclock/getrequest?SN=NEW"));
  EXPECT_EQ(punches->RecordCount(), 1u);
  EXPECT_TRUE(logs.endpointLog->WithMessage("Device not registered").empty());
}

TEST_F(EndpointTest, SerialNumbersThatAreNoKeyAreRefused) {
  Serve({server::WithDeviceInfoHandler(devices), server::WithCommandProvider(commands)});
  const std::string longest(server::kMaxSerialBytes, 'S');
  struct Case {
    std::string serial;  // as sent in the query
    bool valid;
  };
  const std::vector<Case> cases = {
      {longest, true},
      {longest + "S", false},
      {std::string(8192, 'S'), false},
      {"a%0A2026-12-15", false},
      {"a%00b", false},
      {"a%09b", false},
      {"a%7Fb", false},
      {"A-1%20x", false},
      {"a/b", false},
      {"a%2Fb", false},
      {".", false},
      {"..", false},
      {"A-1_x.y", true},
  };
  const std::vector<std::pair<std::string, std::string>> paths = {
      {"GET", "/iclock/cdata"}, {"POST", "/iclock/cdata"}, {"GET", "/iclock/getrequest"},
      {"POST", "/iclock/devicecmd"}, {"POST", "/iclock/fdata"}, {"GET", "/iclock/ping"}, {"GET", "/iclock/exchange"}};
  for (const Case& c : cases) {
    for (const auto& [method, path] : paths) {
      SCOPED_TRACE(method + " " + path + " " + c.serial.substr(0, 80));
      const size_t activity = devices->Activity().size();
      HttpResponse res = endpoint->Send(method, path + "?SN=" + c.serial);
      if (c.valid) {
        EXPECT_NE(res.body, "Invalid device serial number\n");
        EXPECT_EQ(devices->Activity().size(), activity + 1);
      } else {
        ExpectErrorReply(res, 400, "Invalid device serial number");
        EXPECT_EQ(devices->Activity().size(), activity);
      }
    }
  }
  for (const auto& [info, ctx] : devices->Handled()) EXPECT_LE(info.SerialNumber.size(), server::kMaxSerialBytes);
}

TEST(InMemoryRegistrationBook, KeepsTheLatestAddressAndForgetsTheOldestRegistrationAtItsCapacity) {
  server::InMemoryRegistrationBook book(2);
  EXPECT_FALSE(book.AddressOf("A").has_value());
  book.Record("A", "10.0.0.1");
  book.Record("B", "10.0.0.2");
  book.Record("A", "10.0.0.3");  // A is now the latest
  book.Record("C", "10.0.0.4");  // forgets B
  EXPECT_EQ(book.AddressOf("A"), "10.0.0.3");
  EXPECT_FALSE(book.AddressOf("B").has_value());
  EXPECT_EQ(book.AddressOf("C"), "10.0.0.4");
}

TEST(RegistrationGuard, TheAddressIsTheRemoteAddressWithoutItsPort) {
  EXPECT_EQ(server::addressOf("192.168.1.20:4370"), "192.168.1.20");
  EXPECT_EQ(server::addressOf("[fe80::1]:4370"), "fe80::1");
  EXPECT_EQ(server::addressOf("[::1]:80"), "::1");
}

}  // namespace
}  // namespace servertest
