#include "orvex/command_provider.h"

#include <mutex>
#include <utility>

namespace orvex {

InMemoryCommandProvider::InMemoryCommandProvider(platform::log::Logger logger,
                                                 std::shared_ptr<const platform::Clock> clock)
    : logger_(std::move(logger)), clock_(std::move(clock)) {}

std::string InMemoryCommandProvider::Name() const { return "orvex.InMemoryCommandProvider"; }

platform::Error InMemoryCommandProvider::QueueCommand(const platform::Context&, const std::string& serialNumber,
                                                      const model::Command& command) {
  std::unique_lock lock(mu_);
  model::Command& queued = pendingQueue_[serialNumber].emplace_back(command);
  if (queued.Timestamp.IsZero()) queued.Timestamp = clock_->Now();
  logger_.Debug()
      .Str("serial", serialNumber)
      .Str("commandId", queued.ID)
      .Str("commandType", queued.Type)
      .Msg("Command queued for device");
  return {};
}

std::vector<model::Command> InMemoryCommandProvider::GetCommands(const platform::Context&,
                                                                 const std::string& serialNumber) {
  std::vector<model::Command> out;
  std::unique_lock lock(mu_);
  auto it = pendingQueue_.find(serialNumber);
  if (it == pendingQueue_.end() || it->second.empty()) return out;
  out.swap(it->second);  // the terminal's entry stays, empty, for its next commands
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
    switch (const commandStatusBook::ReplyOutcome outcome = commands_.MarkExecuted(reply, executed, &type)) {
      case commandStatusBook::ReplyOutcome::kUnknown:
      case commandStatusBook::ReplyOutcome::kDuplicate:
        logger_.Warn()
            .Str("serial", serialNumber)
            .Str("commandId", reply.ID)
            .Msg(outcome == commandStatusBook::ReplyOutcome::kUnknown
                     ? "Received response for untracked/unknown command ID"
                     : "Received response for already executed command (duplicate?)");
        ++unknownOrDuplicate;
        break;
      case commandStatusBook::ReplyOutcome::kRecorded:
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
  std::shared_lock lock(mu_);
  return commands_.Get(commandID);
}

}  // namespace orvex
