#include "orvex/command_provider.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace orvex {

namespace {
constexpr platform::Duration kDropWarningInterval = std::chrono::minutes(1);
}  // namespace

InMemoryCommandProvider::InMemoryCommandProvider(platform::log::Logger logger,
                                                 std::shared_ptr<const platform::Clock> clock,
                                                 CommandQueueLimits limits)
    : limits_{std::max<size_t>(limits.maxQueuedCommands, 1), limits.statusRetention},
      commands_(limits.statusRetention),
      logger_(std::move(logger)),
      clock_(std::move(clock)) {}

std::string InMemoryCommandProvider::Name() const { return "orvex.InMemoryCommandProvider"; }

void InMemoryCommandProvider::dropOldest(const std::string& serialNumber, TerminalQueue& queue, platform::Time now) {
  const model::Command dropped = packer_.Unpack(queue.pending.front().get());
  queue.pending.pop_front();
  commands_.MarkFailed(dropped.ID, serialNumber, dropped.Type, kDroppedCommandErrorCode,
                       fmt::format("dropped unsent: the terminal's queue reached its limit of {} pending commands",
                                   limits_.maxQueuedCommands),
                       now);
  ++queue.droppedUnreported;
  if (!queue.lastWarned.IsZero() && now.Sub(queue.lastWarned) < kDropWarningInterval) return;
  logger_.Warn()
      .Str("serial", serialNumber)
      .Str("commandId", dropped.ID)
      .Str("commandType", dropped.Type)
      .Int("dropped", queue.droppedUnreported)
      .Int("limit", limits_.maxQueuedCommands)
      .Msg("Command queue full, dropped the oldest pending command");
  queue.droppedUnreported = 0;
  queue.lastWarned = now;
}

platform::Error InMemoryCommandProvider::QueueCommand(const platform::Context&, const std::string& serialNumber,
                                                      const model::Command& command) {
  std::unique_lock lock(mu_);
  const platform::Time now = clock_->Now();
  TerminalQueue& queue = pendingQueue_[serialNumber];
  if (queue.pending.size() >= limits_.maxQueuedCommands) dropOldest(serialNumber, queue, now);
  if (command.Timestamp.IsZero()) {
    model::Command stamped = command;
    stamped.Timestamp = now;
    queue.pending.push_back(packer_.Pack(stamped));
  } else {
    queue.pending.push_back(packer_.Pack(command));
  }
  logger_.Debug()
      .Str("serial", serialNumber)
      .Str("commandId", command.ID)
      .Str("commandType", command.Type)
      .Msg("Command queued for device");
  return {};
}

std::vector<model::Command> InMemoryCommandProvider::GetCommands(const platform::Context&,
                                                                 const std::string& serialNumber) {
  std::vector<model::Command> out;
  std::unique_lock lock(mu_);
  auto it = pendingQueue_.find(serialNumber);
  if (it == pendingQueue_.end() || it->second.pending.empty()) return out;
  out.reserve(it->second.pending.size());
  for (const packedCommand& packed : it->second.pending) out.push_back(packer_.Unpack(packed.get()));
  pendingQueue_.erase(it);  // an empty queue keeps nothing for its terminal
  const platform::Time sent = clock_->Now();
  for (const model::Command& cmd : out) {
    commands_.MarkSent(cmd.ID, serialNumber, cmd.Type, sent);
    logger_.Debug()
        .Str("serial", serialNumber)
        .Str("commandId", cmd.ID)
        .Str("commandType", cmd.Type)
        .Msg("Marked command as sent");
  }
  return out;
}

platform::Error InMemoryCommandProvider::HandleResponse(const platform::Context&, const std::string& serialNumber,
                                                        const std::vector<model::CommandResponse>& responses) {
  size_t updated = 0;
  size_t unknownOrDuplicate = 0;
  std::unique_lock lock(mu_);
  const platform::Time executed = clock_->Now();
  for (const model::CommandResponse& reply : responses) {
    const std::string* type = nullptr;
    switch (const CommandStatusBook::ReplyOutcome outcome = commands_.MarkExecuted(reply, executed, &type)) {
      case CommandStatusBook::ReplyOutcome::kUnknown:
      case CommandStatusBook::ReplyOutcome::kDuplicate:
        logger_.Warn()
            .Str("serial", serialNumber)
            .Str("commandId", reply.ID)
            .Msg(outcome == CommandStatusBook::ReplyOutcome::kUnknown
                     ? "Received response for untracked/unknown command ID"
                     : "Received response for already executed command (duplicate?)");
        ++unknownOrDuplicate;
        break;
      case CommandStatusBook::ReplyOutcome::kRecorded:
        logger_.Debug()
            .Str("serial", serialNumber)
            .Str("commandId", reply.ID)
            .Str("commandType", *type)
            .Int("returnCode", reply.Return)
            .Bool("success", reply.Return == 0)
            .Msg("Processed command response");
        ++updated;
        break;
    }
  }
  platform::log::Event done = logger_.Debug();
  done.Str("serial", serialNumber).Int("responsesReceived", responses.size()).Int("statusUpdated", updated);
  if (unknownOrDuplicate > 0) done.Int("unknownOrDuplicate", unknownOrDuplicate);
  done.Msg("Finished handling command responses batch");
  return {};
}

std::optional<model::CommandStatus> InMemoryCommandProvider::GetCommandStatus(const platform::Context&,
                                                                              const std::string& commandID) const {
  const platform::Time now = clock_->Now();
  std::shared_lock lock(mu_);
  return commands_.Get(commandID, now);
}

}  // namespace orvex
