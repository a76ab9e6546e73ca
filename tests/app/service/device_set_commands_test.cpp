// The user and workcode services, which send one command to a set of the tenant's
// terminals.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "deployment.h"

namespace app::service {
namespace {

using testing::Deployment;
using testing::TenantContext;
using Fields = std::vector<std::pair<std::string, std::string>>;
using Serials = std::vector<std::string>;
using IDs = platform::Result<std::vector<std::string>>;

const char* const kTenant = "acme.example";

// Leaves the other fields at their defaults, which is why the expected commands below carry an
// empty Passwd and Card and a Pri of 0.
model::User MakeUser(std::string pin, std::string name) {
  model::User u;
  u.PIN = std::move(pin);
  u.Name = std::move(name);
  return u;
}

// One operation with all that the tests expect of it. The tests loop over these rows, so a new
// operation needs only a new row.
struct Operation {
  const char* name;
  std::function<IDs(Deployment&, const platform::Context&, const Serials&)> call;
  const char* type;
  model::TextMap args;
  // The log fields that name the subject, such as the pin. They come right after the serial
  // number, or after the command ID where there is one.
  Fields identifying;
  const char* queueError;
  const char* queued;
  // The error when devices were selected but none of them took the command. Finding no device to
  // select gives a different text.
  const char* nothingQueued;
};

// The list is built once, at the first call. Creating a user expects the same command, messages
// and error as updating one, and workcode commands carry the code under PIN.
const std::vector<Operation>& Operations() {
  static const std::vector<Operation> ops = {
      {"update user",
       [](Deployment& d, auto& ctx, auto& sns) { return d.users->QueueUpdateUserCommand(ctx, MakeUser("7", "Ana"), sns); },
       "DATA UPDATE USERINFO", {{"PIN", "7"}, {"Name", "Ana"}, {"Passwd", ""}, {"Card", ""}, {"Pri", "0"}},
       {{"pin", "7"}}, "Failed to queue update user command to device", "Update user command queued to device",
       "failed to queue update user command to any devices"},
      {"create user",
       [](Deployment& d, auto& ctx, auto& sns) { return d.users->QueueCreateUserCommand(ctx, MakeUser("7", "Ana"), sns); },
       "DATA UPDATE USERINFO", {{"PIN", "7"}, {"Name", "Ana"}, {"Passwd", ""}, {"Card", ""}, {"Pri", "0"}},
       {{"pin", "7"}}, "Failed to queue update user command to device", "Update user command queued to device",
       "failed to queue update user command to any devices"},
      {"delete user", [](Deployment& d, auto& ctx, auto& sns) { return d.users->QueueDeleteUserCommand(ctx, "7", sns); },
       "DATA DELETE USERINFO", {{"PIN", "7"}}, {{"pin", "7"}}, "Failed to queue delete user command to device",
       "Delete user command queued to device", "failed to queue delete user command to any devices"},
      {"delete fingerprint",
       [](Deployment& d, auto& ctx, auto& sns) { return d.users->QueueDeleteFingerprintCommand(ctx, "7", 6, sns); },
       "DATA DELETE FINGERTMP", {{"PIN", "7"}, {"FID", "6"}}, {{"pin", "7"}, {"fingerID", "6"}},
       "Failed to queue delete fingerprint command to device", "Delete fingerprint command queued to device",
       "failed to queue delete fingerprint command to any devices"},
      {"update workcode",
       [](Deployment& d, auto& ctx, auto& sns) {
         return d.workcodes->QueueUpdateWorkcodeCommand(ctx, "12", "Lunch", "Lunch break", sns);
       },
       "DATA UPDATE WORKCODE", {{"PIN", "12"}, {"Name", "Lunch"}, {"Description", "Lunch break"}},
       {{"workcodeCode", "12"}}, "Failed to queue update workcode command to device",
       "Update workcode command queued to device", "failed to queue update workcode command to any devices"},
      {"delete workcode",
       [](Deployment& d, auto& ctx, auto& sns) { return d.workcodes->QueueDeleteWorkcodeCommand(ctx, "12", sns); },
       "DATA DELETE WORKCODE", {{"PIN", "12"}}, {{"workcodeCode", "12"}},
       "Failed to queue delete workcode command to device", "Delete workcode command queued to device",
       "failed to queue delete workcode command to any devices"},
  };
  return ops;
}

// Takes its first list by value and extends that copy. The order of the arguments matters, because
// log fields are compared in sequence.
Fields Concat(Fields a, const Fields& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// D belongs to another tenant and must stay out of a request that names no devices.
TEST(DeviceSetCommands, AnEmptyListReachesEveryConnectedDeviceOfTheTenant) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    Deployment d;
    for (const char* sn : {"A", "B", "C"}) d.Register(kTenant, sn);
    d.Register("other.example", "D");

    auto ids = op.call(d, TenantContext(kTenant), {});
    ASSERT_TRUE(ids.ok()) << ids.error().Text();
    ASSERT_EQ(ids->size(), 3u);

    // The serving order is not fixed, so each ID is first tied to its device by a poll and then
    // checked against the log.
    std::map<std::string, std::string> idBySerial;
    for (const char* sn : {"A", "B", "C"}) {
      auto sent = d.Poll(kTenant, sn);
      ASSERT_EQ(sent.size(), 1u) << sn;
      EXPECT_EQ(sent[0].Type, op.type);
      EXPECT_EQ(sent[0].Args, op.args);
      idBySerial[sn] = sent[0].ID;
    }
    EXPECT_TRUE(d.Poll("other.example", "D").empty());

    // The IDs come in the order the devices were served, each logged with its device.
    auto queued = d.capture->WithMessage(op.queued);
    ASSERT_EQ(queued.size(), 3u);
    for (size_t i = 0; i < queued.size(); ++i) {
      const std::string sn = *queued[i].Field("serialNumber");
      EXPECT_EQ(queued[i].level, platform::log::Level::kDebug);
      EXPECT_EQ(queued[i].fields, Concat({{"serialNumber", sn}, {"commandId", idBySerial[sn]}}, op.identifying));
      // The i-th logged command must have the i-th returned ID, which links the result list to the
      // serving order.
      EXPECT_EQ((*ids)[i], idBySerial[sn]);
    }
  }
}

TEST(DeviceSetCommands, AListSelectsItsConnectedDevicesOnce) {
  struct Case {
    const char* name;
    Serials listed;
    std::set<std::string> reached;  // empty: the operation fails
  };
  const Case cases[] = {
      {"one known, one unknown", {"A", "X"}, {"A"}},
      {"listed twice", {"B", "B"}, {"B"}},
      {"two of three", {"C", "A"}, {"A", "C"}},
      {"a disconnected device", {"OFF"}, {}},
      {"another tenant's device", {"D"}, {}},
      {"only unknown devices", {"X", "Y"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deployment d;
    for (const char* sn : {"A", "B", "C", "OFF"}) d.Register(kTenant, sn);
    // OFF was registered like the others, so the facade still tracks it and only the store's state
    // rules it out.
    d.store->UpdateDeviceStatus(TenantContext(kTenant), "OFF", false);
    d.Register("other.example", "D");

    auto ids = d.users->QueueDeleteUserCommand(TenantContext(kTenant), "7", c.listed);
    // Unreachable serials are dropped without failing the request as long as one device remains:
    // {"A", "X"} gives one ID. Repeats count once, so {"B", "B"} also gives one. With nothing
    // left, the request fails at the selection step.
    if (c.reached.empty()) {
      ASSERT_FALSE(ids.ok());
      EXPECT_EQ(ids.error().Text(), "failed to get target devices: no connected devices available");
    } else {
      ASSERT_TRUE(ids.ok()) << ids.error().Text();
      EXPECT_EQ(ids->size(), c.reached.size());
    }
    // Every registered device is polled, not just the listed ones, so a command sent to the wrong
    // terminal would show up.
    for (const char* sn : {"A", "B", "C", "OFF", "D"}) {
      EXPECT_EQ(d.Poll(kTenant, sn).size(), c.reached.contains(sn) ? 1u : 0u) << sn;
    }
  }
}

TEST(DeviceSetCommands, ATenantWithoutConnectedDevicesGetsNoCommand) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    Deployment d;
    d.Register("other.example", "D");
    auto ids = op.call(d, TenantContext(kTenant), {});
    ASSERT_FALSE(ids.ok());
    EXPECT_EQ(ids.error().Text(), "failed to get target devices: no connected devices available");
  }
}

TEST(DeviceSetCommands, DevicesTheFacadeDoesNotTrackAreSkippedWithAWarning) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    Deployment d;
    d.Register(kTenant, "A");
    d.StoreOnly(kTenant, "GHOST");

    // The store selects both A and GHOST, but only A can be served: one ID and no error.
    auto ids = op.call(d, TenantContext(kTenant), {});
    ASSERT_TRUE(ids.ok()) << ids.error().Text();
    ASSERT_EQ(ids->size(), 1u) << "partial success is success";
    EXPECT_EQ(d.Poll(kTenant, "A").at(0).ID, ids->at(0));
    // Read before the second call, which names GHOST again, so that the count covers the first
    // request alone.
    auto warnings = d.capture->WithMessage("Device marked connected in storage but not available in Orvex server");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, platform::log::Level::kWarn);
    EXPECT_EQ(warnings[0].fields, (Fields{{"serialNumber", "GHOST"}}));

    // GHOST is connected in the store and passes the selection, so the error is that nothing was
    // queued and not that no connected device was found.
    auto none = op.call(d, TenantContext(kTenant), {"GHOST"});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().Text(), op.nothingQueued);
  }
}

TEST(DeviceSetCommands, RefusedQueuesAreLoggedPerDeviceAndFailTheOperation) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    Deployment d({orvex::WithCommandProvider(std::make_shared<testing::RefusingCommandProvider>())});
    d.Register(kTenant, "A");
    d.Register(kTenant, "B");

    auto ids = op.call(d, TenantContext(kTenant), {});
    ASSERT_FALSE(ids.ok());
    EXPECT_EQ(ids.error().Text(), op.nothingQueued);
    auto errors = d.capture->WithMessage(op.queueError);
    // One error for each device: a refusal on the first must not keep the second from being tried.
    ASSERT_EQ(errors.size(), 2u);
    for (const auto& e : errors) {
      const std::string sn = *e.Field("serialNumber");
      EXPECT_EQ(e.level, platform::log::Level::kError);
      // The serial number comes first, then the operation's own fields, and last the error with
      // the provider's reason at its end.
      EXPECT_EQ(e.fields, Concat(Concat({{"serialNumber", sn}}, op.identifying),
                                 {{"error", "failed to queue command " + std::string(op.type) + " for device " + sn +
                                                ": queue is full"}}));
    }
  }
}

TEST(DeviceSetCommands, AUserWithoutNameOrPINIsRefusedOnEveryDevice) {
  struct Case {
    model::User user;
    const char* error;
  };
  const Case cases[] = {
      {MakeUser("7", ""), "user Name is required to build UpdateUser command"},
      {MakeUser("", "Ana"), "user PIN is required to build UpdateUser command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Deployment d;
    d.Register(kTenant, "A");
    d.Register(kTenant, "B");
    auto ids = d.users->QueueUpdateUserCommand(TenantContext(kTenant), c.user, {});
    ASSERT_FALSE(ids.ok());
    EXPECT_EQ(ids.error().Text(), "failed to queue update user command to any devices");
    auto warnings = d.capture->WithMessage("Failed to build update user command");
    // The command is built anew for each device, so one bad user gives a warning for A and another
    // for B. The operation then reports that nothing was queued, and the actual reason is found
    // only in these warnings.
    ASSERT_EQ(warnings.size(), 2u);
    for (const auto& w : warnings) {
      EXPECT_EQ(w.level, platform::log::Level::kWarn);
      EXPECT_EQ(w.fields, (Fields{{"serialNumber", *w.Field("serialNumber")}, {"pin", c.user.PIN}, {"error", c.error}}));
    }
    EXPECT_TRUE(d.Poll(kTenant, "A").empty());
  }
}

TEST(DeviceSetCommands, ArgumentsFollowTheRecord) {
  // Every field is set here, but the time zone and the start date have no counterpart in the
  // arguments expected below: they stay on the record and are not sent.
  model::User full = MakeUser("8", "Bo");
  full.Password = "s3cret";
  full.Card = "0012345";
  full.Privilege = 14;
  full.Group = 2;
  full.TimeZone = "0001000100000000";
  full.StartDatetime = "2025-01-01 00:00:00";
  model::User negativeGroup = MakeUser("9", "Cy");
  negativeGroup.Group = -1;

  using Call = std::function<IDs(Deployment&, const platform::Context&)>;
  struct Case {
    const char* name;
    Call call;
    model::TextMap args;
  };
  // Some values are left out and others are sent empty. Grp appears only for a positive group: 2
  // is sent, 0 and -1 are not. FID is dropped for -1 but sent for 0. An empty workcode description
  // is omitted, while an empty Passwd or Card still goes out.
  const Case cases[] = {
      {"user with group and privilege 0",
       [](Deployment& d, auto& ctx) { return d.users->QueueUpdateUserCommand(ctx, MakeUser("7", "Ana"), {}); },
       {{"PIN", "7"}, {"Name", "Ana"}, {"Passwd", ""}, {"Card", ""}, {"Pri", "0"}}},
      {"user with every field",
       [&](Deployment& d, auto& ctx) { return d.users->QueueUpdateUserCommand(ctx, full, {}); },
       {{"PIN", "8"}, {"Name", "Bo"}, {"Passwd", "s3cret"}, {"Card", "0012345"}, {"Pri", "14"}, {"Grp", "2"}}},
      {"user with a negative group",
       [&](Deployment& d, auto& ctx) { return d.users->QueueUpdateUserCommand(ctx, negativeGroup, {}); },
       {{"PIN", "9"}, {"Name", "Cy"}, {"Passwd", ""}, {"Card", ""}, {"Pri", "0"}}},
      {"fingerprint -1",
       [](Deployment& d, auto& ctx) { return d.users->QueueDeleteFingerprintCommand(ctx, "7", -1, {}); },
       {{"PIN", "7"}}},
      {"fingerprint 0",
       [](Deployment& d, auto& ctx) { return d.users->QueueDeleteFingerprintCommand(ctx, "7", 0, {}); },
       {{"PIN", "7"}, {"FID", "0"}}},
      {"workcode without description",
       [](Deployment& d, auto& ctx) { return d.workcodes->QueueUpdateWorkcodeCommand(ctx, "12", "Lunch", "", {}); },
       {{"PIN", "12"}, {"Name", "Lunch"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Deployment d;
    d.Register(kTenant, "A");
    ASSERT_TRUE(c.call(d, TenantContext(kTenant)).ok());
    auto sent = d.Poll(kTenant, "A");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Args, c.args);
    // The password does travel to the terminal as Passwd, but must not show in any captured
    // message. The deployment's logger captures from debug level up, so debug lines are covered
    // too.
    EXPECT_EQ(d.capture->AllText().find("s3cret"), std::string::npos) << "a password reached the log";
  }
}

// An application queue that, like any queue honouring its context, refuses work for a
// context that has ended.
class ContextCheckingProvider final : public orvex::CommandProvider {
 public:
  std::vector<model::Command> GetCommands(const platform::Context&, const std::string&) override { return {}; }
  platform::Error QueueCommand(const platform::Context& ctx, const std::string&, const model::Command&) override {
    // Refused commands return before the counter, so accepted counts only the commands taken under
    // a live context.
    if (platform::Error err = ctx.Err()) return err;
    ++accepted;
    return {};
  }
  std::atomic<int> accepted{0};
};

TEST(DeviceSetCommands, ACancelledRequestStillQueues) {
  auto provider = std::make_shared<ContextCheckingProvider>();
  Deployment d({orvex::WithCommandProvider(provider)});
  d.Register(kTenant, "A");
  // Derived from the tenant's context, so the tenant name is still there after the cancellation
  // and the services can find device A.
  auto cancelable = platform::WithCancel(TenantContext(kTenant));
  cancelable.cancel();

  // The context has already ended at this point, and the provider would refuse it. Success
  // therefore shows that each service queues under a context that does not carry the caller's
  // cancellation.
  EXPECT_TRUE(d.users->QueueDeleteUserCommand(cancelable.ctx, "7", {}).ok());
  EXPECT_TRUE(d.workcodes->QueueDeleteWorkcodeCommand(cancelable.ctx, "12", {}).ok());
  EXPECT_TRUE(d.commands->RebootDevice(cancelable.ctx, "A").ok());
  // One command from each of the three services, for the single device.
  EXPECT_EQ(provider->accepted.load(), 3);
}

}  // namespace
}  // namespace app::service
