/*
 * Exercises CommandService on a Deployment, in which the store, the bridge and the facade are real
 * and only the terminals are simulated. A test registers a device under a tenant, calls the
 * service, and then polls as that terminal to see what was really queued. The poll matters for
 * status as well: a command has none until its terminal has fetched it, and it stays pending until
 * the terminal replies. Times come from a manual clock that starts at kNow, so they can be
 * compared exactly.
 */
#include "app/service/command_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "deployment.h"
#include "model/json.h"

namespace app::service {
namespace {

using namespace std::chrono_literals;
using testing::Deployment;
using testing::kNow;
using testing::TenantContext;

using SingleOp = std::function<platform::Result<std::string>(const CommandService&, const platform::Context&,
                                                             const std::string&)>;
// An operation on one device, with the command type that the terminal must receive for it.
struct SingleOperation {
  const char* name;
  SingleOp call;
  const char* type;
};

// Shared by the test of successful queuing and the test of unreachable devices, so an entry added
// here is covered by both.
const SingleOperation kSingleOperations[] = {
    {"reboot", [](auto& s, auto& ctx, auto& sn) { return s.RebootDevice(ctx, sn); }, "REBOOT"},
    {"unlock", [](auto& s, auto& ctx, auto& sn) { return s.UnlockDevice(ctx, sn); }, "AC_UNLOCK"},
    {"query users", [](auto& s, auto& ctx, auto& sn) { return s.QueryUsers(ctx, sn); }, "DATA QUERY USERINFO"},
    {"query attendance", [](auto& s, auto& ctx, auto& sn) { return s.QueryAttendance(ctx, sn); },
     "DATA QUERY ATTLOG"},
    {"clear attendance", [](auto& s, auto& ctx, auto& sn) { return s.ClearAttendance(ctx, sn); }, "CLEAR LOG"},
};

TEST(CommandService, EachSingleDeviceOperationQueuesItsCommandUnderTheFacadesID) {
  for (const SingleOperation& op : kSingleOperations) {
    SCOPED_TRACE(op.name);
    Deployment d;
    d.Register("acme.example", "A");
    // Asking for an ID uses it up, so the service's command must get the next number: after "5"
    // the operation returns "6". This also shows that the service takes its IDs from the facade
    // and keeps no counter of its own.
    const std::string before = d.facade->GetNextCommandID();

    auto id = op.call(*d.commands, TenantContext("acme.example"), "A");
    ASSERT_TRUE(id.ok()) << id.error().Text();
    EXPECT_EQ(*id, std::to_string(std::stoll(before) + 1));

    auto sent = d.Poll("acme.example", "A");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].ID, *id);
    EXPECT_EQ(sent[0].Type, op.type);
    // The attendance query carries a time range, which has its own test below. The string_view
    // makes this compare text and not pointers.
    if (std::string_view(op.type) != "DATA QUERY ATTLOG") {
      EXPECT_TRUE(sent[0].Args.empty());
    }

    auto queued = d.capture->WithMessage("Command queued to device");
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].level, platform::log::Level::kDebug);
    EXPECT_EQ(queued[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                    {"serialNumber", "A"}, {"commandId", *id}, {"commandType", op.type}}));
  }
}

TEST(CommandService, AttendanceQueryCoversTheLastThirtyDaysOfLocalTime) {
  Deployment d;
  d.Register("acme.example", "A");
  ASSERT_TRUE(d.commands->QueryAttendance(TenantContext("acme.example"), "A").ok());
  auto sent = d.Poll("acme.example", "A");
  ASSERT_EQ(sent.size(), 1u);
  const auto [start, end] = AttendanceWindow(kNow.Local());
  // Both sides go through Local(), so the test holds in whatever time zone the machine runs.
  EXPECT_EQ(sent[0].Args, (model::TextMap{{"EndTime", platform::FormatWallClock(kNow.Local())},
                                          {"StartTime", platform::FormatWallClock(start)}}));
}

TEST(CommandService, AttendanceWindowStepsBackThirtyCalendarDays) {
  struct Case {
    const char* now;  // UTC
    int32_t offset;
    const char* start;
    const char* end;
  };
  // Stepping back from 1 March shows the length of February: 28 days lead to 1 February and two
  // more to 30 January, while the 29 days of 2024 lead to 31 January. In the last case the offset
  // moves 23:30 to 00:30 on 16 January before the thirty days are taken off.
  const Case cases[] = {
      {"2025-03-31 08:00:00", 0, "2025-03-01 08:00:00", "2025-03-31 08:00:00"},
      {"2025-03-01 10:15:00", 0, "2025-01-30 10:15:00", "2025-03-01 10:15:00"},
      {"2024-03-01 10:15:00", 0, "2024-01-31 10:15:00", "2024-03-01 10:15:00"},  // leap year
      {"2025-01-15 23:30:00", 3600, "2024-12-17 00:30:00", "2025-01-16 00:30:00"},  // next day locally
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    auto utc = platform::ParseWallClock(c.now);
    ASSERT_TRUE(utc.ok());
    const auto [start, end] = AttendanceWindow(utc->WithOffset(c.offset));
    EXPECT_EQ(platform::FormatWallClock(start), c.start);
    EXPECT_EQ(platform::FormatWallClock(end), c.end);
  }
}

TEST(CommandService, DevicesTheTenantCannotReachGetNoCommand) {
  struct Case {
    const char* name;
    std::function<void(Deployment&)> setUp;
  };
  // A device must be connected in the tenant's own store and also tracked by the facade, and each
  // case breaks at least one of these. All of them give the same error, so a caller cannot tell
  // another tenant's device from an unknown one.
  const Case cases[] = {
      {"unknown to the store and the facade", [](Deployment&) {}},
      {"stored connected but not tracked by the facade", [](Deployment& d) { d.StoreOnly("acme.example", "A"); }},
      {"registered under another tenant", [](Deployment& d) { d.Register("other.example", "A"); }},
      {"stored as disconnected",
       [](Deployment& d) {
         // The facade goes on tracking the device, so only the store's record stands in the way.
         d.Register("acme.example", "A");
         d.store->UpdateDeviceStatus(TenantContext("acme.example"), "A", false);
       }},
  };
  for (const Case& c : cases) {
    for (const SingleOperation& op : kSingleOperations) {
      SCOPED_TRACE(std::string(c.name) + ", " + op.name);
      Deployment d;
      c.setUp(d);
      auto id = op.call(*d.commands, TenantContext("acme.example"), "A");
      ASSERT_FALSE(id.ok());
      EXPECT_EQ(id.error().Text(), "device not found or not connected: A");
      EXPECT_TRUE(d.Poll("acme.example", "A").empty());
    }
  }
}

TEST(CommandService, ARefusedQueueIsReportedAndNothingIsReturnedAsQueued) {
  Deployment d({orvex::WithCommandProvider(std::make_shared<testing::RefusingCommandProvider>())});
  d.Register("acme.example", "A");
  auto id = d.commands->RebootDevice(TenantContext("acme.example"), "A");
  ASSERT_FALSE(id.ok());
  // Each layer adds its prefix: the provider says "queue is full", the facade names the command
  // and the device, and the service puts its own text in front.
  EXPECT_EQ(id.error().Text(), "failed to queue command: failed to queue command REBOOT for device A: queue is full");
  EXPECT_EQ(d.capture->Count("Command queued to device"), 0u);
}

TEST(CommandService, QueueCommandToDeviceNeedsOnlyTheFacadesDevice) {
  Deployment d;
  d.Register("acme.example", "A");
  model::Command cmd;
  cmd.Type = "REBOOT";
  // Takes no context, so no tenant is checked: a device that the facade tracks is enough.
  auto id = d.commands->QueueCommandToDevice("A", cmd);
  ASSERT_TRUE(id.ok()) << id.error().Text();
  EXPECT_EQ(d.Poll("acme.example", "A").at(0).ID, *id);

  auto missing = d.commands->QueueCommandToDevice("B", cmd);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "device not found or not connected: B");
}

TEST(CommandService, StatusFollowsTheCommandFromQueueToReply) {
  Deployment d;
  d.Register("acme.example", "A");
  const platform::Context ctx = TenantContext("acme.example");
  auto ok = d.commands->RebootDevice(ctx, "A");
  auto failed = d.commands->UnlockDevice(ctx, "A");
  ASSERT_TRUE(ok.ok() && failed.ok());
  EXPECT_FALSE(d.commands->GetCommandStatus(ctx, *ok)) << "waiting for the terminal's poll";

  // Separates the time of queuing, 10:15:00, from the time of the poll. The status must report
  // 10:15:05 as sent.
  d.clock->Advance(5s);
  ASSERT_EQ(d.Poll("acme.example", "A").size(), 2u);
  auto sent = d.commands->GetCommandStatus(ctx, *ok);
  ASSERT_TRUE(sent);
  // Before the reply, executed is the zero time of year 1 and responseParams is null.
  EXPECT_EQ(model::ToJSON(*sent), R"({"deviceSN":"A","errorCode":0,"executed":"0001-01-01T00:00:00Z","id":")" + *ok +
                                      R"(","pending":true,"responseParams":null,"sent":"2025-03-01T10:15:05Z",)"
                                      R"("success":false,"type":"REBOOT"})");

  // Two more seconds, so that executed becomes 10:15:07 while sent stays at 10:15:05.
  d.clock->Advance(2s);
  d.Reply("acme.example", "A", *ok, 0);
  d.Reply("acme.example", "A", *failed, -1001, {{"Reason", "door <busy>"}});
  auto executed = d.commands->GetCommandStatus(ctx, *ok);
  ASSERT_TRUE(executed);
  EXPECT_FALSE(executed->Pending);
  EXPECT_TRUE(executed->Success);
  EXPECT_EQ(executed->Executed, kNow.Add(7s));
  auto refused = d.commands->GetCommandStatus(ctx, *failed);
  ASSERT_TRUE(refused);
  EXPECT_EQ(model::ToJSON(*refused),
            R"({"deviceSN":"A","errorCode":-1001,"executed":"2025-03-01T10:15:07Z","id":")" + *failed +
                R"(","pending":false,"responseParams":{"Reason":"door \u003cbusy\u003e"},)"
                R"("sent":"2025-03-01T10:15:05Z","success":false,"type":"AC_UNLOCK"})");
}

TEST(CommandService, StatusIsFoundOnlyUnderTheTenantWhoseDeviceGotTheCommand) {
  Deployment d;
  d.Register("acme.example", "A");
  d.Register("other.example", "B");
  auto id = d.commands->RebootDevice(TenantContext("acme.example"), "A");
  ASSERT_TRUE(id.ok());
  // Without this poll no tenant would have a status, and the empty lookups below would prove
  // nothing.
  d.Poll("acme.example", "A");

  EXPECT_TRUE(d.commands->GetCommandStatus(TenantContext("acme.example"), *id));
  EXPECT_FALSE(d.commands->GetCommandStatus(TenantContext("other.example"), *id));
  EXPECT_FALSE(d.commands->GetCommandStatus(TenantContext("empty.example"), *id));
  EXPECT_FALSE(d.commands->GetCommandStatus(TenantContext("acme.example"), "no-such-id"));
}

TEST(CommandService, AStoredCommandIsReportedPendingWithoutDeviceOrReply) {
  model::Command cmd;
  cmd.ID = "cmd7";
  cmd.Type = "REBOOT";
  cmd.Timestamp = kNow;
  // The stored command's Timestamp becomes the sent time. Nothing in the command names a device or
  // a result, so those members keep their empty defaults.
  EXPECT_EQ(model::ToJSON(FromStoredCommand(cmd)),
            R"({"deviceSN":"","errorCode":0,"executed":"0001-01-01T00:00:00Z","id":"cmd7","pending":true,)"
            R"("sent":"2025-03-01T10:15:00Z","success":false,"type":"REBOOT"})");
}

}  // namespace
}  // namespace app::service
