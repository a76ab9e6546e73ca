/*
 * Follows a command from a device handle to a terminal and back. SendCommand gives the command a
 * fresh ID from the facade's counter and queues it at the configured provider; the provider hands
 * it out on a poll and takes the reply, and the device looks up the status by ID. The tests play
 * the terminal by calling the provider directly. An application's own queue sits behind an
 * adapter, which triggers the callbacks but keeps no statuses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "facade_fixture.h"
#include "orvex/command_builder.h"
#include "orvex/command_provider_adapter.h"
#include "orvex/device.h"
#include "platform/log/capture_writer.h"

namespace orvex {
namespace {

using platform::Context;

using namespace std::chrono_literals;
using testing_support::At;
using testing_support::CallbackLog;

// An application command source: a plain list per terminal, failing when told to.
class AppQueue final : public CommandProvider {
 public:
  // The exchange empties the list as it returns it, so a command is handed out once; a serial not
  // seen before yields an empty list.
  std::vector<model::Command> GetCommands(const Context&, const std::string& serial) override {
    std::lock_guard lock(mu_);
    return std::exchange(queue_[serial], {});
  }
  platform::Error QueueCommand(const Context&, const std::string& serial, const model::Command& cmd) override {
    std::lock_guard lock(mu_);
    if (!failure.empty()) return platform::Error::New(failure);
    queue_[serial].push_back(cmd);
    return {};
  }
  // While this is empty, queueing succeeds; any other text becomes the error message and the
  // command is not stored.
  std::string failure;

 private:
  std::mutex mu_;
  std::map<std::string, std::vector<model::Command>> queue_;
};

class DeviceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { Build({}); }

  // Makes a new facade and registers A through the endpoint's device handler, because GetDevice
  // finds a device only once it is tracked. A test that needs other options calls this again,
  // which replaces the facade, its config, the log capture and the device handle together.
  void Build(std::vector<Option> extra) {
    auto [logger, capture] = platform::log::NewCaptureLogger();
    capture_ = capture;
    std::vector<Option> options{WithLogger(logger), WithClock(clock_)};
    for (auto& o : extra) options.push_back(std::move(o));
    facade_ = ServerTestAccess::Make(options);
    config_ = ServerTestAccess::EndpointConfig(*facade_);
    model::DeviceInfo info;
    info.SerialNumber = "A";
    config_.DeviceInfoHandler->Handle(ctx_, "A", info);
    device_ = facade_->GetDevice("A");
  }

  const platform::Context ctx_ = platform::Context::Background();
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>(At(1'700'000'000));
  std::shared_ptr<platform::log::CaptureWriter> capture_;
  std::unique_ptr<Server> facade_;
  server::Config config_;
  DevicePtr device_;
};

TEST_F(DeviceCommandsTest, CommandIDsCountUpFromTheBuildTimeInMilliseconds) {
  EXPECT_EQ(facade_->GetNextCommandID(), "1700000000001");
  EXPECT_EQ(facade_->GetNextCommandID(), "1700000000002");
  // The twin counts for itself from the same clock value, 1,700,000,000,000 ms, so its first ID is
  // the same: IDs are distinct within one facade, not across facades.
  auto twin = ServerTestAccess::Make({WithClock(clock_), WithLogger(platform::log::Logger())});
  EXPECT_EQ(twin->GetNextCommandID(), "1700000000001") << "built in the same millisecond";
}

TEST_F(DeviceCommandsTest, SendCommandReplacesTheBuiltIDAndTheStatusFollowsTheCommand) {
  auto built = NewCommandBuilder("A").RebootDevice().Build();
  ASSERT_TRUE(built.ok());
  // Taking an ID here shows where the counter stands; SendCommand must then use the next one,
  // previous + 1.
  const std::string previous = facade_->GetNextCommandID();

  auto [id, err] = device_->SendCommand(ctx_, *built);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(id, std::to_string(std::stoll(previous) + 1));
  auto warning = capture_->WithMessage("Overwriting user-provided command ID with auto-generated ID");
  ASSERT_EQ(warning.size(), 1u);
  EXPECT_EQ(warning[0].Field("originalId"), built->ID);
  EXPECT_EQ(warning[0].Field("generatedId"), id);
  EXPECT_EQ(warning[0].Field("type"), "REBOOT");
  EXPECT_FALSE(device_->GetCommandStatus(ctx_, id)) << "queued, not yet sent";

  auto& provider = *facade_->GetCommandProvider();
  // One second separates queueing from hand-out, so the command's own time and the Sent time of
  // its status can be told apart.
  clock_->Advance(1s);
  auto sent = provider.GetCommands(ctx_, "A");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ID, id);
  EXPECT_EQ(sent[0].Timestamp, At(1'700'000'000)) << "stamped when sent";
  auto status = device_->GetCommandStatus(ctx_, id);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Sent, At(1'700'000'001));
  EXPECT_TRUE(status->Executed.IsZero());

  model::CommandResponse reply;
  reply.ID = id;
  reply.Return = 0;
  ASSERT_FALSE(provider.HandleResponse(ctx_, "A", {reply}));
  status = device_->GetCommandStatus(ctx_, id);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->Success);
  EXPECT_FALSE(status->Executed.IsZero());
}

TEST_F(DeviceCommandsTest, ACommandWithoutIDIsQueuedWithoutWarningAndKeepsItsTime) {
  model::Command cmd;
  cmd.Type = "INFO";
  // A time that is already set stays as it is, unlike a zero time, which is filled in on the way.
  cmd.Timestamp = At(5);
  auto [id, err] = device_->SendCommand(ctx_, cmd);
  ASSERT_FALSE(err);
  EXPECT_EQ(capture_->Count("Overwriting user-provided command ID with auto-generated ID"), 0u);
  auto sent = facade_->GetCommandProvider()->GetCommands(ctx_, "A");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ID, id);
  EXPECT_EQ(sent[0].Timestamp, At(5));
}

TEST_F(DeviceCommandsTest, ADeviceWithoutItsFacadeCannotSend) {
  // The null last argument is the server reference. Without it the command cannot be numbered or
  // queued, so the ID comes back as given together with an error, and a status lookup finds
  // nothing.
  Device orphan("Q", {}, At(1), model::Stamps::NewFresh(), nullptr);
  model::Command cmd;
  cmd.ID = "given";
  cmd.Type = "REBOOT";
  auto [id, err] = orphan.SendCommand(ctx_, cmd);
  EXPECT_EQ(id, "given");
  EXPECT_EQ(err.Text(), "internal error: device Q has nil server reference");
  EXPECT_FALSE(orphan.GetCommandStatus(ctx_, "given"));
}

TEST_F(DeviceCommandsTest, AnApplicationProviderIsWrappedAndItsFailuresReported) {
  auto queue = std::make_shared<AppQueue>();
  CallbackLog callbacks;
  Build({WithCommandProvider(queue),
         WithOnCommandSent([&](const DevicePtr& d, const model::Command& c) {
           callbacks.Add("sent:" + d->SerialNumber() + ":" + c.Type);
         }),
         WithOnCommandResponse([&](const DevicePtr& d, const model::CommandResponse& r) {
           callbacks.Add("reply:" + d->SerialNumber() + ":" + r.ID);
         })});
  EXPECT_EQ(config_.CommandProvider->Name(), "orvex.commandProviderAdapter");
  EXPECT_EQ(capture_->WithMessage("Using custom CommandProvider implementation (wrapped)")[0].Field("provider"),
            "orvex.commandProviderAdapter");

  model::Command cmd;
  cmd.Type = "REBOOT";
  auto [id, err] = device_->SendCommand(ctx_, cmd);
  ASSERT_FALSE(err);
  auto out = config_.CommandProvider->GetCommands(ctx_, "A");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].ID, id);
  model::CommandResponse reply;
  reply.ID = id;
  EXPECT_FALSE(config_.CommandProvider->HandleResponse(ctx_, "A", {reply}));
  EXPECT_FALSE(device_->GetCommandStatus(ctx_, id)) << "the adapter keeps no statuses";

  ServerTestAccess::WaitForCallbacks(*facade_);
  // Sorting makes the comparison independent of which callback finished first; the wait before it
  // lets both of them write their entry.
  auto seen = callbacks.Entries();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"reply:A:" + id, "sent:A:REBOOT"}));

  queue->failure = "queue closed";
  auto [failedID, failure] = device_->SendCommand(ctx_, cmd);
  // The ID is drawn before queueing, so the failed attempt has used one up: id + 1.
  EXPECT_EQ(failedID, std::to_string(std::stoll(id) + 1));
  EXPECT_EQ(failure.Text(), "failed to queue command REBOOT for device A: queue closed");
  // The outer text names the command and the device, while Unwrap still gives the provider's own
  // error.
  EXPECT_EQ(failure.Unwrap().Text(), "queue closed");
}

TEST_F(DeviceCommandsTest, TheAdapterWarnsForUntrackedDevicesAndNeedsAProvider) {
  auto queue = std::make_shared<AppQueue>();
  Build({WithCommandProvider(queue), WithOnCommandSent([](const DevicePtr&, const model::Command&) {}),
         WithOnCommandResponse([](const DevicePtr&, const model::CommandResponse&) {})});
  model::Command cmd;
  cmd.ID = "1";
  // An unknown serial does not stop the traffic: the command is queued and handed out, and the
  // reply is accepted. Only the lookup of the device for the callbacks fails, which is logged once
  // for each of the two.
  ASSERT_FALSE(config_.CommandProvider->QueueCommand(ctx_, "ghost", cmd));
  EXPECT_EQ(config_.CommandProvider->GetCommands(ctx_, "ghost").size(), 1u);
  EXPECT_FALSE(config_.CommandProvider->HandleResponse(ctx_, "ghost", {model::CommandResponse{}}));
  EXPECT_EQ(capture_->Count("Device not found when triggering onCommandSent"), 1u);
  EXPECT_EQ(capture_->Count("Device not found when triggering onCommandResponse"), 1u);

  const orvexBuildOptions noCallbacks;
  // With no provider behind it, queueing reports an error, while a poll just yields an empty list.
  CommandProviderAdapter empty(nullptr, *ServerTestAccess::Tracker(*facade_), noCallbacks, platform::log::Logger());
  EXPECT_EQ(empty.QueueCommand(ctx_, "A", cmd).Text(), "no command provider configured via adapter");
  EXPECT_TRUE(empty.GetCommands(ctx_, "A").empty());
}

}  // namespace
}  // namespace orvex
