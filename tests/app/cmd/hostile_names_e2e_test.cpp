// The real rest-server under a communication key, against a client on the site network
// that claims a real terminal's serial number, and against names no terminal or tenant
// could have.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "support/push_terminal.h"
#include "support/raw_http_client.h"
#include "support/rest_server.h"

namespace app::cmd {
namespace {

using namespace std::chrono_literals;
using test_support::HttpResponse;
using test_support::RawHttpClient;
using test_support::RequestText;
using testing::HasSubstr;

class HostileClientEndToEnd : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.up()) << server_.Stderr(); }
  void TearDown() override { EXPECT_EQ(server_.Stop(), 0); }

  // One request from sourceIp (a loopback address) on a fresh connection.
  static HttpResponse From(const char* sourceIp, int port, std::string_view method, std::string_view target,
                           std::string_view body = {}, const std::vector<std::string>& headers = {}) {
    RawHttpClient client(port, false, sourceIp);
    EXPECT_TRUE(client.connected());
    client.Send(RequestText(method, target, headers, body));
    return client.ReadResponse(10s).value_or(HttpResponse{});
  }

  test_support::RestServer server_{{.orvex = ", commkey: k3y-s3cret", .config = "logging: {level: info}\n"}};
  const int orvexPort_ = server_.orvexPort();
  const int apiPort_ = server_.apiPort();
};

TEST_F(HostileClientEndToEnd, AClaimedSerialNumberGetsNothingInAndNothingOut) {
  const test_support::PushTerminal terminal(orvexPort_, "REAL1");
  ASSERT_EQ(terminal.Register("&pushcommkey=k3y-s3cret").status, 200);
  ASSERT_EQ(From("127.0.0.1", apiPort_, "POST", "/api/users?createOnDevices=true",
                 R"({"pin":"7","name":"Ann","password":"Pw-s3cret-e2e"})", {"Content-Type: application/json"})
                .status,
            201);

  // Another machine claims the terminal's serial number; an unregistered one claims its own.
  for (const auto& [source, serial] : {std::pair{"127.0.0.2", "REAL1"}, std::pair{"127.0.0.1", "NEW9"}}) {
    SCOPED_TRACE(std::string(source) + " " + serial);
    const std::string sn(serial);
    HttpResponse punch = From(source, orvexPort_, "POST", "/iclock/cdata?SN=" + sn + "&table=ATTLOG",
                              "1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\n");
    EXPECT_EQ(punch.status, 403);
    EXPECT_EQ(punch.body, "Device not registered\n");
    HttpResponse user = From(source, orvexPort_, "POST", "/iclock/cdata?SN=" + sn + "&table=OPERLOG",
                             "USER PIN=66\tName=Mallory\tPri=14\tPasswd=x\tCard=\tGrp=1\tTZ=0\n");
    EXPECT_EQ(user.status, 403);
    HttpResponse poll = From(source, orvexPort_, "GET", "/iclock/getrequest?SN=" + sn);
    EXPECT_EQ(poll.status, 200);
    EXPECT_EQ(poll.body, "OK");
  }
  HttpResponse punches = From("127.0.0.1", apiPort_, "GET", "/api/attendance");
  EXPECT_THAT(punches.body, HasSubstr(R"("data":[])"));
  HttpResponse users = From("127.0.0.1", apiPort_, "GET", "/api/users");
  EXPECT_THAT(users.body, testing::Not(HasSubstr("Mallory")));

  // The real terminal still receives its command.
  HttpResponse poll = terminal.Poll();
  EXPECT_THAT(poll.body, testing::AllOf(HasSubstr(":DATA UPDATE USERINFO "), HasSubstr("\tPIN=7\t")));
  EXPECT_TRUE(server_.process().WaitForStderr("Device not registered", 10s)) << server_.Stderr();
}

TEST_F(HostileClientEndToEnd, NamesNoTerminalOrTenantCouldHaveAreRefused) {
  const std::string longHost = "Host: " + std::string(300, 'h');
  HttpResponse pushHost = From("127.0.0.1", orvexPort_, "GET", "/iclock/getrequest?SN=A", {}, {longHost});
  EXPECT_EQ(pushHost.status, 400);
  EXPECT_EQ(pushHost.body, "Invalid host name\n");
  HttpResponse pushSerial = From("127.0.0.1", orvexPort_, "GET", "/iclock/getrequest?SN=" + std::string(65, 'S'));
  EXPECT_EQ(pushSerial.status, 400);
  EXPECT_EQ(pushSerial.body, "Invalid device serial number\n");
  HttpResponse apiHost = From("127.0.0.1", apiPort_, "GET", "/api/users", {}, {longHost});
  EXPECT_EQ(apiHost.status, 400);
  EXPECT_EQ(apiHost.body, R"({"success":false,"error":"Invalid request","message":"Invalid host name"})" "\n");
}

}  // namespace
}  // namespace app::cmd
