// The device server's own state across a restart of the real rest-server on one database
// file: commands still queued reach the terminal on its first poll after the restart
// under the IDs they were given, command statuses read as before, a terminal registered
// under the communication key is served without registering again and is told its
// stamps, and new commands get IDs never handed out before.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <memory>
#include <string>

#include "support/push_terminal.h"
#include "support/raw_http_client.h"
#include "support/rest_server.h"
#include "support/temp_dir.h"

namespace app::cmd {
namespace {

namespace json = boost::json;
using test_support::HttpResponse;
using testing::HasSubstr;

constexpr const char* kCommKey = "Restart-k3y";
constexpr const char* kSerial = "RST1";

class FacadeRestart : public testing::Test {
 protected:
  void Start() {
    server_.reset();
    server_ = std::make_unique<test_support::RestServer>(test_support::RestServerSettings{
        .orvex = std::string(", commkey: ") + kCommKey,
        .config = "logging: {level: info}\n",
        .args = {"--storage-path", dir_.Join("server.db")},
    });
    ASSERT_TRUE(server_->up()) << server_->Stderr();
    terminal_ = std::make_unique<test_support::PushTerminal>(server_->orvexPort(), kSerial, "test");
  }
  void Stop() { EXPECT_EQ(server_->Stop(), 0) << server_->Stderr(); }

  // The operator's request; the whole answer.
  HttpResponse Operator(std::string_view method, std::string_view target, std::string_view body = {}) {
    auto res = test_support::RawHttpClient::Exchange(
        server_->apiPort(), test_support::RequestText(method, target, {"Content-Type: application/json"}, body));
    if (!res) {
      ADD_FAILURE() << "no answer to " << method << " " << target;
      return {};
    }
    return *res;
  }
  // Queues a reboot of the terminal; its command ID.
  std::string Reboot() {
    HttpResponse res = Operator("POST", std::string("/api/commands/device/") + kSerial + "/reboot");
    EXPECT_EQ(res.status, 200) << res.body;
    return json::value_to<std::string>(json::parse(res.body).at("data").at("commandId"));
  }

  test_support::TempDir dir_;  // the database outlives both runs
  std::unique_ptr<test_support::RestServer> server_;
  std::unique_ptr<test_support::PushTerminal> terminal_;
};

TEST_F(FacadeRestart, QueuedCommandsStatusesRegistrationAndStampsOutliveARestart) {
  Start();
  HttpResponse reg = terminal_->Register(std::string("&pushcommkey=") + kCommKey +
                                         "&pushver=2.4.1&INFO=Ver%206.60,3,2,10,192.168.1.20");
  ASSERT_EQ(reg.status, 200) << reg.body;
  EXPECT_THAT(reg.body, HasSubstr("ATTLOGStamp=None"));
  ASSERT_EQ(terminal_->Upload("ATTLOG", "100", "1\t2025-03-01 08:30:00\t0\t1\t0\t0\t0\n").body, "OK: 1");

  // One command goes out and is answered; two more wait.
  const std::string answered = Reboot();
  ASSERT_THAT(terminal_->Poll().body, HasSubstr("C:" + answered + ":REBOOT\n"));
  ASSERT_EQ(terminal_->Reply("ID=" + answered + "&Return=0&CMD=REBOOT\n").status, 200);
  HttpResponse created = Operator("POST", "/api/users?createOnDevices=true", R"({"pin":"7","name":"Ann"})");
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string waiting = Reboot();
  const std::string userCommand = std::to_string(std::stoll(answered) + 1);  // between the two reboots
  const HttpResponse answeredStatus = Operator("GET", "/api/commands/status/" + answered);
  ASSERT_EQ(answeredStatus.status, 200) << answeredStatus.body;
  EXPECT_EQ(Operator("GET", "/api/commands/status/" + waiting).status, 404);
  Stop();

  Start();
  const HttpResponse statusAfter = Operator("GET", "/api/commands/status/" + answered);
  EXPECT_EQ(statusAfter.status, 200);
  EXPECT_EQ(statusAfter.body, answeredStatus.body);
  EXPECT_EQ(Operator("GET", "/api/commands/status/" + waiting).status, 404);

  // Still registered from its address: its first poll gets the waiting commands.
  HttpResponse poll = terminal_->Poll();
  EXPECT_EQ(poll.status, 200);
  EXPECT_THAT(poll.body, HasSubstr("C:" + userCommand + ":DATA UPDATE USERINFO "));
  EXPECT_THAT(poll.body, HasSubstr("\tName=Ann\tPIN=7\t"));
  EXPECT_THAT(poll.body, HasSubstr("C:" + waiting + ":REBOOT\n"));
  EXPECT_THAT(poll.body, testing::Not(HasSubstr("C:" + answered + ":")));
  EXPECT_EQ(Operator("GET", "/api/commands/status/" + waiting).status, 200);
  EXPECT_THAT(terminal_->Poll().body, testing::Not(HasSubstr("REBOOT")));

  // Registering again, it is told the stamp of what it uploaded.
  reg = terminal_->Register(std::string("&pushcommkey=") + kCommKey);
  EXPECT_EQ(reg.status, 200);
  EXPECT_THAT(reg.body, HasSubstr("ATTLOGStamp=100"));

  const std::string fresh = Reboot();
  EXPECT_GT(std::stoll(fresh), std::stoll(waiting));
  Stop();
}

}  // namespace
}  // namespace app::cmd
