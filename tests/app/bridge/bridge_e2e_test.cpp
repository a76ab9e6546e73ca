// The facade as the application builds it (FacadeOptions: configuration, the device data
// bridge as its handlers) serving a terminal over a real socket; afterwards the tenant's
// store holds what the terminal sent, and the next registration reports the recorded stamps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/bridge/facade_options.h"
#include "app/bridge/handlers.h"
#include "app/config/config.h"
#include "app/storage/manager.h"
#include "model/context.h"
#include "orvex/command_builder.h"
#include "orvex/device.h"
#include "platform/log/capture_writer.h"
#include "recording_integration.h"
#include "support/push_terminal.h"
#include "support/running_facade.h"

namespace app::bridge {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::RecordingIntegration;
namespace log = platform::log;

// The store's clock starts here. The bridge and the facade are built without that clock, so of the
// times checked below only the ones the store sets, such as LastSeen, follow it.
const platform::Time kStart = platform::Time::FromUnix(1740824100);  // 2025-03-01T10:15:00Z

// Sets just the two values whose effect the registration reply can show: the zone comes back as
// TimeZone=2 and the key as PushCommKey. The other expected lines, such as TransTimes, are there
// without being set here.
config::Config TenantConfig() {
  config::Config cfg;
  cfg.Server.Orvex.TimeZone = 2;
  cfg.Server.Orvex.CommKey = "shared-with-terminals";
  return cfg;
}

// The store, the bridge pushing to a recording integration, and the facade built from
// the configuration with the bridge, serving on a loopback port; one terminal of the
// tenant "acme.example".
class BridgeEndToEnd : public ::testing::Test {
 protected:
  // Gives each punch as "pin@time" in the order the store lists them. The test compares with
  // ElementsAre, so that order is part of what it checks.
  std::vector<std::string> Punches() {
    std::vector<std::string> out;
    for (const auto& r : store_.GetAllAttendanceRecords(tenant_)) {
      out.push_back(r.PIN + "@" + platform::FormatRFC3339(r.DateTime));
    }
    return out;
  }

  // Members are initialised in declaration order and each uses the ones above it: the store needs
  // the logger and the clock, the bridge needs the store, the facade needs the bridge, and the
  // terminal needs the facade's port. Destruction runs in reverse, so the terminal and the facade
  // go before the bridge and the store. Keep this order when adding a member.
  const config::Config cfg_ = TenantConfig();
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>(kStart);
  std::pair<log::Logger, std::shared_ptr<log::CaptureWriter>> log_ = log::NewCaptureLogger(log::Level::kInfo);
  storage::Manager store_{log_.first, clock_};
  std::shared_ptr<RecordingIntegration> integration_ = std::make_shared<RecordingIntegration>(true);
  std::shared_ptr<Handlers> bridge_ = NewHandlers(store_, log_.first, integration_);
  test_support::RunningFacade running_{FacadeOptions(cfg_, bridge_, log_.first)};
  // The host carries a port while tenant_ below has the bare name. The test finds the data under
  // the bare name, so the port must not become part of the tenant.
  test_support::PushTerminal terminal_{running_.port(), "BR-1", "acme.example:8081"};
  const platform::Context tenant_ = model::SetContextWithHostname(platform::Context::Background(), "acme.example");
  const platform::Context ctx_ = platform::Context::Background();
};

// The steps build on each other: the uploads set the stamps that the closing registration reads
// back, and the poll and the reply set the LastSeen checked after them.
TEST_F(BridgeEndToEnd, WhatATerminalSendsEndsUpInItsTenantsStore) {
  const std::string key = "&pushcommkey=shared-with-terminals";
  auto registration =
      terminal_.Register(key + "&pushver=2.4.1&language=69&INFO=Ver%206.60%20build%207,5,3,100,192.168.1.20");
  ASSERT_EQ(registration.status, 200) << registration.body;
  // The configuration's values reach the terminal.
  for (const char* line : {"\nATTLOGStamp=None\n", "\nTimeZone=2\n", "\nTransTimes=00:00;14:05\n",
                           "\nPushProtVer=2.2.14\n", "\nSupportPing=1\n", "\nATTPHOTOBase64=1\n",
                           "\nPushCommKey=shared-with-terminals\n"}) {
    // The newlines around each expected text make it match a whole line, so "TimeZone=20" would
    // not pass for "TimeZone=2".
    EXPECT_THAT(registration.body, HasSubstr(line));
  }

  EXPECT_EQ(terminal_.Upload("ATTLOG", "5001", "7\t2025-03-01 08:00:05\t0\t1\n8\t2025-03-01 08:01:10\t0\t15\n").body,
            "OK: 2");
  // This punch is earlier than the two before it but comes with a higher stamp. It shows that the
  // recorded stamp is the upload's own and not a punch time, and that the store lists punches in
  // order of arrival.
  EXPECT_EQ(terminal_.Upload("ATTLOG", "5002", "7\t2025-03-01 07:59:00\t1\t1\n").body, "OK: 1");
  // One upload mixes a user line and an operation line; the reply counts both.
  EXPECT_EQ(terminal_.Upload("OPERLOG", "6001",
                             "USER PIN=7\tName=Ann Lee\tPri=14\tPasswd=\tCard=12345\tGrp=1\tTZ=0000000100000000\n"
                             "OPLOG 4\t0\t2025-03-01 09:00:00\t0\t0\t0\t0\n")
                .body,
            "OK: 2");
  // Stamp 6002 comes with templates alone, so the recorded OPERLOG stamp has to stay at 6001.
  EXPECT_EQ(terminal_.Upload("OPERLOG", "6002",
                             "FP\tPIN=7\tFID=0\tSize=12\tValid=1\tTMP=QUJDREVGR0g=\n"
                             "FP\tPIN=7\tFID=6\tSize=8\tValid=3\tTMP=SElKSw==\n")
                .body,
            "OK: 2");

  {  // a command through the facade's queue, fetched by a poll and answered by a reply
    orvex::DevicePtr device = running_.facade().GetDevice("BR-1");
    ASSERT_NE(device, nullptr);
    auto command = orvex::NewCommandBuilder("BR-1").QueryUser("").Build();
    ASSERT_TRUE(command.ok());
    // The status goes through three states: none while the command is queued, present with a zero
    // Executed once a poll has fetched it, and executed with its success once the reply with
    // Return=0 arrives.
    auto [id, err] = device->SendCommand(ctx_, *command);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_FALSE(device->GetCommandStatus(ctx_, id));

    // Moves the store's clock to 10:16:00 after the uploads. Without this step LastSeen would be
    // equal to the clock even if the poll and the reply had not touched the device.
    clock_->Advance(std::chrono::minutes(1));
    EXPECT_EQ(terminal_.Poll().body, "C:" + id + ":DATA QUERY USERINFO\n");
    auto sent = device->GetCommandStatus(ctx_, id);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->Executed.IsZero());
    EXPECT_EQ(terminal_.Reply("ID=" + id + "&Return=0&CMD=DATA").body, "OK");
    auto executed = device->GetCommandStatus(ctx_, id);
    ASSERT_TRUE(executed);
    EXPECT_FALSE(executed->Executed.IsZero());
    EXPECT_TRUE(executed->Success);
  }

  EXPECT_THAT(store_.GetTenants(), ElementsAre("acme.example"));
  auto stored = store_.GetDevice(tenant_, "BR-1");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->Connected);
  EXPECT_EQ(stored->LastSeen, clock_->Now()) << "the poll and the reply count as activity";
  // Comes from the first INFO field, "Ver%206.60%20build%207", with the escapes decoded and the
  // leading "Ver " gone; the address below is the fifth field.
  EXPECT_EQ(stored->FirmwareVersion, "6.60 build 7");
  EXPECT_EQ(stored->IPAddress, "192.168.1.20");
  EXPECT_EQ(stored->PushVersion, "2.4.1");
  ASSERT_NE(stored->Stamps, nullptr);
  EXPECT_EQ(stored->Stamps->Get("ATTLOG"), 5002);
  EXPECT_EQ(stored->Stamps->Get("OPERLOG"), 6001) << "template uploads record no stamp";

  // The configured TimeZone of 2 does not shift the punches: the terminal's 08:00:05 is stored as
  // 08:00:05Z.
  EXPECT_THAT(Punches(), ElementsAre("7@2025-03-01T08:00:05Z", "8@2025-03-01T08:01:10Z", "7@2025-03-01T07:59:00Z"));
  auto pushes = integration_->Pushes();
  // One push for each ATTLOG upload. The assertion stops the test here on another count, as the
  // lines below index into the list.
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[0].deviceSN, "BR-1");
  EXPECT_EQ(pushes[0].records.size(), 2u);
  EXPECT_EQ(pushes[1].records.size(), 1u);

  auto user = store_.GetUser(tenant_, "7");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->Name, "Ann Lee");
  EXPECT_EQ(user->Privilege, 14);
  EXPECT_EQ(user->Card, "12345");
  EXPECT_EQ(user->Group, 1);
  auto fingers = store_.GetUserFingerprints(tenant_, "7");
  ASSERT_EQ(fingers.size(), 2u);
  // Sorted so that the checks do not depend on the order in which the store returns the fingers.
  std::sort(fingers.begin(), fingers.end(), [](const auto& a, const auto& b) { return a.FingerID < b.FingerID; });
  EXPECT_EQ(fingers[0].FingerID, 0);
  EXPECT_EQ(fingers[0].Template, "QUJDREVGR0g=");
  EXPECT_FALSE(fingers[0].Duress);
  EXPECT_EQ(fingers[1].FingerID, 6);
  EXPECT_EQ(fingers[1].Template, "SElKSw==");
  // Valid=3 in the upload marks a duress finger, while Valid=1 above does not.
  EXPECT_TRUE(fingers[1].Duress);

  // The terminal's own stamps come back, not the facade's punch times.
  auto again = terminal_.Register(key);
  EXPECT_EQ(again.status, 200);
  EXPECT_THAT(again.body, HasSubstr("\nATTLOGStamp=5002\n"));
  EXPECT_THAT(again.body, HasSubstr("\nOPERLOGStamp=6001\n"));

  // Warnings are allowed; an entry at error level or above fails the test and shows its message.
  for (const auto& entry : log_.second->Entries()) {
    EXPECT_LT(entry.level, log::Level::kError) << entry.message;
  }
}

}  // namespace
}  // namespace app::bridge
