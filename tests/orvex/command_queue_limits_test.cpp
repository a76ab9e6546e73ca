// The in-memory queue's bounds: commands wait packed and come back whole, a terminal's
// pending list is capped (the oldest command is dropped as failed), and statuses are kept
// for the retention after their last change.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "orvex/command_provider.h"
#include "platform/log/capture_writer.h"

namespace orvex {
namespace {

using namespace std::chrono_literals;
using platform::Time;

// Leaves the time zero, so the provider fills in its clock's time when the command is queued.
model::Command Cmd(std::string id, std::string type = "REBOOT", model::TextMap args = {}) {
  return model::Command{std::move(id), std::move(type), std::move(args), Time{}};
}

model::CommandResponse Reply(std::string id, int64_t ret) {
  model::CommandResponse r;
  r.ID = std::move(id);
  r.Type = "REBOOT";
  r.Return = ret;
  return r;
}

class CommandQueueLimitsTest : public ::testing::Test {
 protected:
  // Has to come first in a test, since provider_ is null until then. The limits are the pending
  // commands per terminal, then the retention of statuses.
  void Make(CommandQueueLimits limits) {
    auto [logger, capture] = platform::log::NewCaptureLogger();
    log_ = capture;
    provider_ = std::make_unique<InMemoryCommandProvider>(logger, clock_, limits);
  }
  std::vector<std::string> IDs(const std::vector<model::Command>& commands) {
    std::vector<std::string> ids;
    for (const model::Command& c : commands) ids.push_back(c.ID);
    return ids;
  }

  const platform::Context ctx_ = platform::Context::Background();
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>(Time::FromUnix(1000));
  std::shared_ptr<platform::log::CaptureWriter> log_;
  std::unique_ptr<InMemoryCommandProvider> provider_;
};

TEST_F(CommandQueueLimitsTest, QueuedCommandsComeBackWhole) {
  Make({});
  // The set runs from plain to awkward: no arguments, a long ID, non-ASCII text with an empty
  // value, then lengths of 130 to 20000 bytes and an argument whose key and value are both empty.
  // Anything lost or cut in packing shows up as a difference.
  std::vector<model::Command> commands = {
      Cmd("1"),
      Cmd("srv_info_req_1734256000000000000", "INFO"),
      Cmd("1734256000001", "DATA UPDATE USERINFO",
          {{"PIN", "7"}, {"Name", "Ann \xc3\xa9"}, {"Passwd", ""}, {"Card", "123"}, {"Pri", "14"}}),
      Cmd(std::string(300, 'i'), std::string(200, 'T'), {{std::string(130, 'k'), std::string(20000, 'v')}, {"", ""}}),
  };
  // A time with nanoseconds and an offset shows that all three parts survive the wait in the
  // queue.
  commands[1].Timestamp = Time::FromUnix(1700000000, 123456789, 3600);
  for (const model::Command& c : commands) ASSERT_FALSE(provider_->QueueCommand(ctx_, "A", c));
  const std::vector<model::Command> out = provider_->GetCommands(ctx_, "A");
  ASSERT_EQ(out.size(), commands.size());
  for (size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].ID, commands[i].ID);
    EXPECT_EQ(out[i].Type, commands[i].Type);
    EXPECT_EQ(out[i].Args, commands[i].Args);
    // A zero time was filled in at queueing, and the clock has not moved since, so Now() still
    // gives that value.
    const Time expected = commands[i].Timestamp.IsZero() ? clock_->Now() : commands[i].Timestamp;
    EXPECT_EQ(out[i].Timestamp.sec, expected.sec);
    EXPECT_EQ(out[i].Timestamp.nsec, expected.nsec);
    EXPECT_EQ(out[i].Timestamp.offset, expected.offset);
  }
  EXPECT_TRUE(provider_->GetCommands(ctx_, "A").empty());
}

// Types and argument names are kept once each in a table of 65,535 entries; any further
// name is carried in the command itself.
TEST_F(CommandQueueLimitsTest, ManyDistinctTypesAndArgumentNamesComeBackWhole) {
  // The cap of 100,000 stays above the 70,000 commands, so none is dropped, while the 70,000 types
  // alone already exceed the 65,535 table entries.
  Make({100'000, 24h});
  constexpr int kCommands = 70'000;
  for (int i = 0; i < kCommands; ++i) {
    // The number goes into the ID, type, argument name and value, so a mix-up between two commands
    // is caught.
    const std::string n = std::to_string(i);
    provider_->QueueCommand(ctx_, "A", Cmd(n, "T" + n, {{"K" + n, n}}));
  }
  const std::vector<model::Command> out = provider_->GetCommands(ctx_, "A");
  ASSERT_EQ(out.size(), static_cast<size_t>(kCommands));
  for (int i = 0; i < kCommands; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_EQ(out[i].ID, n);
    ASSERT_EQ(out[i].Type, "T" + n);
    ASSERT_EQ(out[i].Args, (model::TextMap{{"K" + n, n}}));
  }
}

TEST_F(CommandQueueLimitsTest, AtTheCapTheOldestPendingCommandIsDroppedAsFailed) {
  Make({3, 24h});
  // With a cap of 3, queueing 4 drops 1 and queueing 5 drops 2, which leaves 3, 4 and 5. After the
  // clock step, 6 drops 3. B has its own list and loses nothing.
  for (const char* id : {"1", "2", "3", "4", "5"}) provider_->QueueCommand(ctx_, "A", Cmd(id));
  provider_->QueueCommand(ctx_, "B", Cmd("b1"));
  clock_->Advance(2min);
  provider_->QueueCommand(ctx_, "A", Cmd("6"));

  EXPECT_EQ(IDs(provider_->GetCommands(ctx_, "A")), (std::vector<std::string>{"4", "5", "6"}));
  EXPECT_EQ(IDs(provider_->GetCommands(ctx_, "B")), (std::vector<std::string>{"b1"}));
  for (const char* id : {"1", "2", "3"}) {
    SCOPED_TRACE(id);
    auto status = provider_->GetCommandStatus(ctx_, id);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->DeviceSN, "A");
    EXPECT_EQ(status->CommandType, "REBOOT");
    EXPECT_TRUE(status->Sent.IsZero()) << "never sent";
    // A drop closes the status as a failed reply would, with Executed set; the zero Sent tells it
    // apart from a command that was handed out.
    EXPECT_FALSE(status->Executed.IsZero());
    EXPECT_FALSE(status->Success);
    EXPECT_EQ(status->ErrorCode, kDroppedCommandErrorCode);
    ASSERT_TRUE(status->ResponseParams.has_value());
    EXPECT_EQ(status->ResponseParams->at("error"),
              "dropped unsent: the terminal's queue reached its limit of 3 pending commands");
  }

  // One warning at the first drop, the next after a minute with the count since.
  auto warned = log_->WithMessage("Command queue full, dropped the oldest pending command");
  // The drop of 1 is logged at once with a count of 1, the drop of 2 is silent, and the drop of 3,
  // two minutes later, reports both as 2.
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_EQ(warned[0].level, platform::log::Level::kWarn);
  EXPECT_EQ(warned[0].Field("serial"), "A");
  EXPECT_EQ(warned[0].Field("commandId"), "1");
  EXPECT_EQ(warned[0].Field("dropped"), "1");
  EXPECT_EQ(warned[0].Field("limit"), "3");
  EXPECT_EQ(warned[1].Field("commandId"), "3");
  EXPECT_EQ(warned[1].Field("dropped"), "2");
}

TEST_F(CommandQueueLimitsTest, StatusesAreKeptForTheRetentionAfterTheirLastChange) {
  Make({10, 1h});
  // 1h / 8 is 7.5 minutes, so the steps below land at 50, 59, 67.5 and 127.5 minutes after the
  // hand-out. Lookups happen either before the hour is up or once the span has passed too, since
  // in between a status may or may not still be there.
  const platform::Duration span = 1h / 8;  // a status may outlive the retention by this
  provider_->QueueCommand(ctx_, "A", Cmd("answered"));
  provider_->QueueCommand(ctx_, "A", Cmd("late"));
  provider_->QueueCommand(ctx_, "A", Cmd("silent"));
  provider_->GetCommands(ctx_, "A");
  provider_->HandleResponse(ctx_, "A", {Reply("answered", 0)});

  clock_->Advance(50min);
  provider_->HandleResponse(ctx_, "A", {Reply("late", -1001)});
  clock_->Advance(9min);
  for (const char* id : {"answered", "late", "silent"}) EXPECT_TRUE(provider_->GetCommandStatus(ctx_, id)) << id;

  clock_->Advance(1min + span);  // 1 h + span after the hand-out, 10 min + span after "late"'s reply
  EXPECT_FALSE(provider_->GetCommandStatus(ctx_, "answered"));
  EXPECT_FALSE(provider_->GetCommandStatus(ctx_, "silent"));
  auto late = provider_->GetCommandStatus(ctx_, "late");
  ASSERT_TRUE(late.has_value());
  EXPECT_EQ(late->ErrorCode, -1001);

  // A reply after the retention matches nothing.
  provider_->HandleResponse(ctx_, "A", {Reply("silent", 0)});
  EXPECT_FALSE(provider_->GetCommandStatus(ctx_, "silent"));
  EXPECT_EQ(log_->WithMessage("Received response for untracked/unknown command ID").size(), 1u);

  // The last change to "late" was at 50 minutes; at 127.5 that is 77.5 minutes ago, past the limit
  // of 60 + 7.5.
  clock_->Advance(1h);
  EXPECT_FALSE(provider_->GetCommandStatus(ctx_, "late"));
}

TEST_F(CommandQueueLimitsTest, ADuplicateReplyToAnOlderGenerationKeepsTheFirstResult) {
  Make({10, 1h});
  provider_->QueueCommand(ctx_, "A", Cmd("1"));
  provider_->GetCommands(ctx_, "A");
  // Each 20-minute step is longer than the 7.5-minute span, so the status has aged before each
  // reply arrives. It is still within the hour and must be found, or the second reply would count
  // as unknown rather than duplicate.
  clock_->Advance(20min);
  provider_->HandleResponse(ctx_, "A", {Reply("1", 0)});
  clock_->Advance(20min);
  provider_->HandleResponse(ctx_, "A", {Reply("1", -5)});
  auto status = provider_->GetCommandStatus(ctx_, "1");
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->Success);
  EXPECT_EQ(log_->WithMessage("Received response for already executed command (duplicate?)").size(), 1u);
}

}  // namespace
}  // namespace orvex
