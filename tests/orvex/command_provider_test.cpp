/*
 * Drives the in-memory command provider through a terminal's round trip: queue, poll, reply, look
 * up the status. Queueing stores a command under a serial number, a poll takes out what that
 * terminal has waiting and opens a status for each command, and the first reply to an ID completes
 * that status. The order matters: before the poll there is no status to find. The clock is set by
 * hand, so exact times can be compared, and counts come from captured log messages.
 */
#include "orvex/command_provider.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/log/capture_writer.h"

namespace orvex {
namespace {

using platform::Time;

model::Command Cmd(std::string id, std::string type = "REBOOT") {
  model::Command c;
  c.ID = std::move(id);
  c.Type = std::move(type);
  return c;
}

// Leaving params out gives an empty map, not a missing one. The provider keeps that difference, so
// an answered status has ResponseParams even when the reply carried none.
model::CommandResponse Reply(std::string id, int64_t ret, model::TextMap params = {}) {
  model::CommandResponse r;
  r.ID = std::move(id);
  r.Type = "REBOOT";
  r.Return = ret;
  r.Params = std::move(params);
  return r;
}

class InMemoryCommandProviderTest : public ::testing::Test {
 protected:
  InMemoryCommandProviderTest() {
    auto [logger, capture] = platform::log::NewCaptureLogger();
    capture_ = capture;
    provider_ = std::make_unique<InMemoryCommandProvider>(logger, clock_);
  }

  const platform::Context ctx_ = platform::Context::Background();
  std::shared_ptr<platform::ManualClock> clock_ = std::make_shared<platform::ManualClock>(Time::FromUnix(1000));
  std::shared_ptr<platform::log::CaptureWriter> capture_;
  std::unique_ptr<InMemoryCommandProvider> provider_;
};

TEST_F(InMemoryCommandProviderTest, PollHandsOutEveryPendingCommandOnceInQueueOrder) {
  // This command brings its own time while the first has none, so one poll shows both the kept and
  // the filled-in time.
  model::Command stamped = Cmd("2", "CLEAR LOG");
  stamped.Timestamp = Time::FromUnix(5);
  ASSERT_FALSE(provider_->QueueCommand(ctx_, "A", Cmd("1")));
  ASSERT_FALSE(provider_->QueueCommand(ctx_, "A", stamped));
  ASSERT_FALSE(provider_->QueueCommand(ctx_, "A", Cmd("3", "INFO")));
  ASSERT_FALSE(provider_->QueueCommand(ctx_, "B", Cmd("4")));
  EXPECT_FALSE(provider_->GetCommandStatus(ctx_, "1")) << "queued but not handed out";

  // Moving the clock between queueing and polling tells the two times apart: 1000 marks the
  // queueing, 2000 the hand-out.
  clock_->Set(Time::FromUnix(2000));
  const auto first = provider_->GetCommands(ctx_, "A");
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].ID, "1");
  EXPECT_EQ(first[0].Timestamp, Time::FromUnix(1000)) << "zero time set when queued";
  EXPECT_EQ(first[1].ID, "2");
  EXPECT_EQ(first[1].Timestamp, Time::FromUnix(5)) << "given time kept";
  EXPECT_EQ(first[2].ID, "3");
  EXPECT_TRUE(provider_->GetCommands(ctx_, "A").empty()) << "second poll finds nothing";
  EXPECT_TRUE(provider_->GetCommands(ctx_, "nobody").empty());

  auto status = provider_->GetCommandStatus(ctx_, "2");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->CommandID, "2");
  EXPECT_EQ(status->DeviceSN, "A");
  EXPECT_EQ(status->CommandType, "CLEAR LOG");
  EXPECT_EQ(status->Sent, Time::FromUnix(2000));
  EXPECT_TRUE(status->Executed.IsZero());
  // Without a reply the parameters are absent, which differs from the empty map stored for a reply
  // that has none.
  EXPECT_FALSE(status->ResponseParams);
  EXPECT_FALSE(provider_->GetCommandStatus(ctx_, "4")) << "B has not polled";
  EXPECT_EQ(capture_->Count("Command queued for device"), 4u);
  EXPECT_EQ(capture_->Count("Marked command as sent"), 3u);
}

TEST_F(InMemoryCommandProviderTest, RepliesRecordTheFirstResultAndCountDuplicatesAndUnknowns) {
  ASSERT_FALSE(provider_->QueueCommand(ctx_, "A", Cmd("ok")));
  ASSERT_FALSE(provider_->QueueCommand(ctx_, "A", Cmd("bad")));
  (void)provider_->GetCommands(ctx_, "A");
  clock_->Set(Time::FromUnix(3000));

  // A return of 0 counts as success and -1001 as failure, with the number kept as the error code.
  // The ID "never" was not queued, so its reply opens no status.
  ASSERT_FALSE(provider_->HandleResponse(
      ctx_, "A", {Reply("ok", 0, {{"CMD", "REBOOT"}}), Reply("bad", -1001), Reply("never", 0)}));
  clock_->Set(Time::FromUnix(4000));
  ASSERT_FALSE(provider_->HandleResponse(ctx_, "A", {Reply("ok", -5)}));

  auto ok = provider_->GetCommandStatus(ctx_, "ok");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->Success);
  EXPECT_EQ(ok->ErrorCode, 0);
  EXPECT_EQ(ok->Executed, Time::FromUnix(3000)) << "the duplicate changed nothing";
  EXPECT_EQ(ok->ResponseParams, (model::TextMap{{"CMD", "REBOOT"}}));
  auto bad = provider_->GetCommandStatus(ctx_, "bad");
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->Success);
  EXPECT_EQ(bad->ErrorCode, -1001);
  EXPECT_EQ(bad->ResponseParams, model::TextMap{});
  EXPECT_FALSE(provider_->GetCommandStatus(ctx_, "never"));

  EXPECT_EQ(capture_->Count("Received response for untracked/unknown command ID"), 1u);
  EXPECT_EQ(capture_->Count("Received response for already executed command (duplicate?)"), 1u);
  const auto batches = capture_->WithMessage("Finished handling command responses batch");
  ASSERT_EQ(batches.size(), 2u);
  // The three replies split into 2 recorded and 1 unknown; the second batch holds just the
  // duplicate, hence 0 and 1.
  EXPECT_EQ(batches[0].Field("responsesReceived"), "3");
  EXPECT_EQ(batches[0].Field("statusUpdated"), "2");
  EXPECT_EQ(batches[0].Field("unknownOrDuplicate"), "1");
  EXPECT_EQ(batches[1].Field("statusUpdated"), "0");
  EXPECT_EQ(batches[1].Field("unknownOrDuplicate"), "1");
}

TEST_F(InMemoryCommandProviderTest, AResentIDStartsAFreshStatus) {
  ASSERT_FALSE(provider_->QueueCommand(ctx_, "A", Cmd("x")));
  (void)provider_->GetCommands(ctx_, "A");
  ASSERT_FALSE(provider_->HandleResponse(ctx_, "A", {Reply("x", 0)}));
  ASSERT_FALSE(provider_->QueueCommand(ctx_, "B", Cmd("x", "INFO")));
  (void)provider_->GetCommands(ctx_, "B");

  // The ID was answered for A before it was handed to B. The new hand-out replaces the old status,
  // so the first run's execution time is gone.
  auto status = provider_->GetCommandStatus(ctx_, "x");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->DeviceSN, "B");
  EXPECT_EQ(status->CommandType, "INFO");
  EXPECT_TRUE(status->Executed.IsZero());
  EXPECT_EQ(provider_->Name(), "orvex.InMemoryCommandProvider");
}

}  // namespace
}  // namespace orvex
