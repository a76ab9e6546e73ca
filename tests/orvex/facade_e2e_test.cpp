// The facade serving a terminal over a real socket: registration, a punch upload, a poll
// and a reply, with the application's handlers in memory and the command statuses read
// through the device as the application reads them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "facade_fixture.h"
#include "orvex/command_builder.h"
#include "orvex/device.h"
#include "support/push_terminal.h"
#include "support/running_facade.h"

namespace orvex {
namespace {

using testing_support::At;

// The upload below writes these two times without a zone, so comparing them with these constants
// also shows that the facade reads them as UTC here.
const platform::Time kPunchEarly = platform::Time::FromUnix(1705307400);  // 2024-01-15T08:30:00Z
const platform::Time kPunchLate = platform::Time::FromUnix(1705307460);   // 2024-01-15T08:31:00Z

// Starts a fresh facade on its own port for each test, with the recording application and a manual
// clock behind it. Tests talk to it as a terminal through the port and as an application through
// facade_.
class FacadeEndToEnd : public ::testing::Test {
 protected:
  static std::vector<Option> Options(const std::shared_ptr<testing_support::RecordingApp>& app,
                                     const std::shared_ptr<platform::ManualClock>& clock) {
    std::vector<Option> options = testing_support::AllHandlers(app);
    options.push_back(WithLogger(platform::log::Logger()));
    options.push_back(WithClock(clock));
    return options;
  }

  // Queues a command on the device through the facade, as the command services do.
  std::string Send(const DevicePtr& device, const CommandBuilder& builder) {
    auto command = builder.Build();
    EXPECT_TRUE(command.ok()) << command.error().Text();
    auto [id, err] = device->SendCommand(ctx_, *command);
    EXPECT_FALSE(err) << err.Text();
    return id;
  }

  const platform::Context ctx_ = platform::Context::Background();
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>(At(1'700'000'000));
  std::shared_ptr<testing_support::RecordingApp> app_ = std::make_shared<testing_support::RecordingApp>();
  // Members are initialized in declaration order, so app_ and clock_ must stand above running_,
  // which is built from them, and facade_ below it, since it refers into it. Destruction runs the
  // other way, so the server goes before the application and clock.
  test_support::RunningFacade running_{Options(app_, clock_)};
  Server& facade_ = running_.facade();
};

TEST_F(FacadeEndToEnd, TerminalRegistersUploadsAndRunsCommandsUntilTheirStatusIsExecuted) {
  test_support::PushTerminal terminal(running_.port(), "E2E-1");

  // The INFO value is URL-encoded and split at commas: "Ver%206.60%20build%207" becomes firmware
  // "6.60 build 7", without the "Ver ", and the fifth part becomes the IP address. The push
  // version comes from pushver instead.
  auto registration = terminal.Register("&pushver=2.4.1&language=69&INFO=Ver%206.60%20build%207,5,3,100,192.168.1.20");
  EXPECT_EQ(registration.status, 200);
  EXPECT_EQ(registration.Header("Content-Type"), "text/plain");
  EXPECT_TRUE(registration.body.starts_with("GET OPTION FROM: E2E-1\n")) << registration.body;
  // The newlines on both sides make this match a whole line. The value is None because nothing has
  // been uploaded yet.
  EXPECT_NE(registration.body.find("\nATTLOGStamp=None\n"), std::string::npos) << registration.body;
  DevicePtr device = facade_.GetDevice("E2E-1");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->State(), kStateConnected);
  EXPECT_EQ(device->Info().FirmwareVersion, "6.60 build 7");
  EXPECT_EQ(device->Info().IPAddress, "192.168.1.20");
  EXPECT_EQ(device->Info().PushVersion, "2.4.1");

  // The later punch comes first: the facade's stamp follows the last line, not the latest time.
  auto upload = terminal.Upload("ATTLOG", "77", "1\t2024-01-15 08:31:00\t0\t1\n2\t2024-01-15 08:30:00\t1\t15\n");
  EXPECT_EQ(upload.status, 200);
  EXPECT_EQ(upload.body, "OK: 2");
  const auto punches = app_->attendance->Records();
  ASSERT_EQ(punches.size(), 2u);
  EXPECT_EQ(punches[0].PIN, "1");
  EXPECT_EQ(punches[0].DateTime, kPunchLate);
  EXPECT_EQ(punches[1].PIN, "2");
  // The lines carry 1705307460 and then 1705307400, and the stamp ends at the second. The "77"
  // given to Upload does not become the stamp either.
  EXPECT_EQ(device->Stamps()->Get("ATTLOG"), kPunchEarly.Unix());

  // The order of these two calls matters: the poll below must list the reboot first.
  const std::string reboot = Send(device, NewCommandBuilder("E2E-1").RebootDevice());
  const std::string deleteUser = Send(device, NewCommandBuilder("E2E-1").DeleteUser("2"));
  EXPECT_FALSE(device->GetCommandStatus(ctx_, reboot)) << "queued, not yet fetched";
  EXPECT_FALSE(device->GetCommandStatus(ctx_, deleteUser));

  // Moving the clock before the poll and again before the reply gives three distinct times: queued
  // at 1'700'000'000, sent at 1'700'000'005, executed at 1'700'000'010. A status that took the
  // wrong moment would show it.
  clock_->Advance(std::chrono::seconds(5));
  const platform::Time sentAt = clock_->Now();
  auto poll = terminal.Poll();
  EXPECT_EQ(poll.status, 200);
  EXPECT_EQ(poll.body, "C:" + reboot + ":REBOOT\nC:" + deleteUser + ":DATA DELETE USERINFO PIN=2\n");
  for (const std::string& id : {reboot, deleteUser}) {
    auto status = device->GetCommandStatus(ctx_, id);
    ASSERT_TRUE(status) << id;
    EXPECT_EQ(status->CommandID, id);
    EXPECT_EQ(status->DeviceSN, "E2E-1");
    EXPECT_EQ(status->Sent, sentAt);
    EXPECT_TRUE(status->Executed.IsZero()) << "sent, awaiting the reply";
    EXPECT_FALSE(status->ResponseParams);
  }
  EXPECT_EQ(device->GetCommandStatus(ctx_, reboot)->CommandType, "REBOOT");
  EXPECT_EQ(terminal.Poll().body, "OK") << "every command is handed out once";

  clock_->Advance(std::chrono::seconds(5));
  const platform::Time executedAt = clock_->Now();
  // Both results travel in one body, one per line, and are matched to their commands by ID.
  // Return=0 counts as success; -1001 makes the other command a failure and is kept as its error
  // code.
  auto reply = terminal.Reply("ID=" + reboot + "&Return=0&CMD=REBOOT\nID=" + deleteUser + "&Return=-1001&CMD=DATA\n");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "OK");

  auto rebooted = device->GetCommandStatus(ctx_, reboot);
  ASSERT_TRUE(rebooted);
  EXPECT_EQ(rebooted->Executed, executedAt);
  EXPECT_TRUE(rebooted->Success);
  EXPECT_EQ(rebooted->ErrorCode, 0);
  auto refused = device->GetCommandStatus(ctx_, deleteUser);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Executed, executedAt);
  EXPECT_FALSE(refused->Success);
  EXPECT_EQ(refused->ErrorCode, -1001);
  // Recording the reply must not overwrite the time of sending, which stays five seconds before
  // Executed.
  EXPECT_EQ(refused->Sent, sentAt);
}

// A terminal that polls before it ever registered is asked for its self-description in the
// same reply; its answer to that request is recorded like any other, and from then on the
// facade tracks it.
TEST_F(FacadeEndToEnd, TerminalFirstHeardThroughAPollIsAskedToDescribeItself) {
  test_support::PushTerminal terminal(running_.port(), "NEW-1");

  auto poll = terminal.Poll();
  EXPECT_EQ(poll.status, 200);
  const std::string prefix = "C:srv_info_req_";
  const std::string suffix = ":INFO\n";
  // The substr below subtracts both lengths from the body's size, so both ends must be confirmed
  // first. For "C:srv_info_req_123:INFO\n" that is 24 - 15 - 6 = 3 digits.
  ASSERT_TRUE(poll.body.starts_with(prefix) && poll.body.ends_with(suffix)) << poll.body;
  const std::string digits = poll.body.substr(prefix.size(), poll.body.size() - prefix.size() - suffix.size());
  // An empty string would pass the next check, as find_first_not_of finds nothing in it.
  ASSERT_FALSE(digits.empty());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << poll.body;
  EXPECT_EQ(facade_.GetDevice("NEW-1"), nullptr) << "a poll alone does not track the terminal";

  // The reply names the command by its ID alone, without the "C:" that precedes it in the poll's
  // body.
  const std::string infoRequest = "srv_info_req_" + digits;
  EXPECT_EQ(terminal.Reply("ID=" + infoRequest + "&Return=0&CMD=INFO").body, "OK");
  DevicePtr device = facade_.GetDevice("NEW-1");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Info().SerialNumber, "NEW-1");
  // The application never queued this command, yet its status can be read like that of a command
  // it sent itself.
  auto status = device->GetCommandStatus(ctx_, infoRequest);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->CommandType, "INFO");
  EXPECT_TRUE(status->Success);
  EXPECT_FALSE(status->Executed.IsZero());
}

// Error-log entries without a time reach the application with the time of receipt, and
// that time becomes the facade's ERRORLOG stamp.
TEST_F(FacadeEndToEnd, ErrorLogsWithoutTimeGetTheTimeOfReceiptWhichBecomesTheStamp) {
  test_support::PushTerminal terminal(running_.port(), "E2E-2");
  ASSERT_EQ(terminal.Register().status, 200);
  DevicePtr device = facade_.GetDevice("E2E-2");
  ASSERT_NE(device, nullptr);

  // Receipt is timed by the real clock, not by clock_, which stands still at 1'700'000'000. The
  // exact second can't be known in advance, so readings before and after the request enclose it.
  const int64_t before = platform::Time::Now().Unix();
  auto upload = terminal.Upload("ERRORLOG", "5", "ERRORLOG\tErrCode=-1\tErrMsg=disk\nERRORLOG\tErrCode=-2\tErrMsg=fan\n");
  const int64_t after = platform::Time::Now().Unix();
  EXPECT_EQ(upload.body, "OK: 2");
  const auto logs = app_->errorLog->Records();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].Timestamp, logs[1].Timestamp) << "one reading of the clock for the batch";
  EXPECT_GE(logs[1].Timestamp.Unix(), before);
  EXPECT_LE(logs[1].Timestamp.Unix(), after);
  EXPECT_EQ(device->Stamps()->Get("ERRORLOG"), logs[1].Timestamp.Unix());
}

}  // namespace
}  // namespace orvex
