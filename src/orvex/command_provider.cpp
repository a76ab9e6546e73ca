/*
 * Keeps each terminal's pending commands in packed form, plus a book of statuses for commands
 * sent, answered or dropped. QueueCommand appends, GetCommands takes a terminal's whole queue and
 * marks it sent, and HandleResponse completes the statuses. These three hold writeMu_ from the
 * journal write to the memory change and take mu_ inside it, exclusively only for the change, so
 * status reads don't wait for the journal. Keep that lock order, since the reverse could deadlock.
 * Holding writeMu_ also keeps what was journaled true until memory follows.
 */
#include "orvex/command_provider.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

namespace orvex {

namespace {
// Applies per terminal; drops in between are counted and reported with the next warning.
constexpr platform::Duration kDropWarningInterval = std::chrono::minutes(1);
}  // namespace

// A limit of 0 is raised to 1: with 0, an empty queue would already count as full and dropOldest
// would read the front of nothing.
InMemoryCommandProvider::InMemoryCommandProvider(platform::log::Logger logger,
                                                 std::shared_ptr<const platform::Clock> clock,
                                                 CommandQueueLimits limits, std::shared_ptr<CommandJournal> journal)
    : limits_{std::max<size_t>(limits.maxQueuedCommands, 1), limits.statusRetention},
      journal_(std::move(journal)),
      commands_(limits.statusRetention),
      logger_(std::move(logger)),
      clock_(std::move(clock)) {
  if (!journal_) return;
  StoredCommands stored = journal_->Restore();
  const platform::Time now = clock_->Now();
  for (const JournaledStatus& s : stored.statuses) {
    // Age counts from the stored change and not from the restart. With a retention of one hour, a
    // status changed 59 minutes ago is restored and one changed 60 minutes ago is left out.
    if (now.Sub(s.changed) < limits_.statusRetention) commands_.Restore(s.status, s.changed);
  }
  for (const JournaledCommand& c : stored.pending) {
    // Appending in stored order keeps each terminal's oldest command at the front, where
    // dropOldest looks for it.
    pendingQueue_[c.serialNumber].pending.push_back(packer_.Pack(c.command));
  }
}

std::string InMemoryCommandProvider::Name() const { return "orvex.InMemoryCommandProvider"; }

// Shared by the journaled and the in-memory status of a dropped command, so both carry the same
// text.
std::string InMemoryCommandProvider::droppedMessage() const {
  return fmt::format("dropped unsent: the terminal's queue reached its limit of {} pending commands",
                     limits_.maxQueuedCommands);
}

// The caller must hold mu_ exclusively and pass a queue that is not empty.
void InMemoryCommandProvider::dropOldest(const std::string& serialNumber, TerminalQueue& queue, platform::Time now) {
  // Unpacked into a copy first, because pop_front destroys the packed command that the status and
  // the log entry still need.
  const model::Command dropped = packer_.Unpack(queue.pending.front().get());
  queue.pending.pop_front();
  commands_.MarkFailed(dropped.ID, serialNumber, dropped.Type, kDroppedCommandErrorCode, droppedMessage(), now);
  ++queue.droppedUnreported;
  // The first drop warns at once because lastWarned is still zero. Drops at 0, 20, 40 and 70
  // seconds log twice: at 0 with a count of 1, and at 70 with a count of 3.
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

// Works out in advance what dropOldest will do and journals it together with the new command. The
// caller must hold writeMu_, so that the oldest command seen here is the one dropOldest removes
// afterwards.
platform::Error InMemoryCommandProvider::journalQueued(const std::string& serialNumber, const model::Command& command,
                                                       platform::Time now) {
  // Declared outside the locked block because the journal gets a pointer to it after mu_ is
  // released.
  std::optional<JournaledStatus> dropped;
  {
    std::shared_lock lock(mu_);
    auto it = pendingQueue_.find(serialNumber);
    if (it != pendingQueue_.end() && it->second.pending.size() >= limits_.maxQueuedCommands) {
      const model::Command oldest = packer_.Unpack(it->second.pending.front().get());
      // As CommandStatusHistory::MarkFailed records it.
      model::CommandStatus& status = dropped.emplace().status;
      status.CommandID = oldest.ID;
      status.DeviceSN = serialNumber;
      status.CommandType = oldest.Type;
      status.Executed = now;
      status.ErrorCode = kDroppedCommandErrorCode;
      status.ResponseParams = model::TextMap{{"error", droppedMessage()}};
      dropped->changed = now;
    }
  }
  return journal_->Queued(serialNumber, command, dropped ? &*dropped : nullptr);
}

platform::Error InMemoryCommandProvider::QueueCommand(const platform::Context&, const std::string& serialNumber,
                                                      const model::Command& command) {
  std::lock_guard writing(writeMu_);
  const platform::Time now = clock_->Now();
  model::Command stamped;
  const model::Command* queued = &command;
  // The parameter is const, so a command without a timestamp is stamped in a copy. From here on
  // queued points at the version to store, which gives journal and memory the same time.
  if (command.Timestamp.IsZero()) {
    stamped = command;
    stamped.Timestamp = now;
    queued = &stamped;
  }
  if (journal_) {
    // Returning here leaves memory untouched, so a caller that gets an error knows the command was
    // not queued.
    if (platform::Error err = journalQueued(serialNumber, *queued, now)) return err;
  }
  std::unique_lock lock(mu_);
  TerminalQueue& queue = pendingQueue_[serialNumber];
  // Makes room before appending, so the queue does not grow past the limit: with a limit of 3 and
  // 3 pending, one is dropped and the new one becomes the third.
  if (queue.pending.size() >= limits_.maxQueuedCommands) dropOldest(serialNumber, queue, now);
  queue.pending.push_back(packer_.Pack(*queued));
  logger_.Debug()
      .Str("serial", serialNumber)
      .Str("commandId", command.ID)
      .Str("commandType", command.Type)
      .Msg("Command queued for device");
  return {};
}

bool InMemoryCommandProvider::hasPending(const std::string& serialNumber) const {
  std::shared_lock lock(mu_);
  auto it = pendingQueue_.find(serialNumber);
  return it != pendingQueue_.end() && !it->second.pending.empty();
}

std::vector<model::Command> InMemoryCommandProvider::GetCommands(const platform::Context&,
                                                                 const std::string& serialNumber) {
  std::vector<model::Command> out;
  if (!hasPending(serialNumber)) return out;  // most polls: no write to wait for
  std::lock_guard writing(writeMu_);
  {
    // The queue is copied and not yet removed, because the journal write that follows can still
    // fail. A shared lock is enough while writeMu_ keeps other writers out.
    std::shared_lock lock(mu_);
    auto it = pendingQueue_.find(serialNumber);
    if (it == pendingQueue_.end()) return out;  // another poll took them meanwhile
    out.reserve(it->second.pending.size());
    for (const packedCommand& packed : it->second.pending) out.push_back(packer_.Unpack(packed.get()));
  }
  // One time serves the whole hand-out, so the journaled statuses and those in memory agree.
  const platform::Time sent = clock_->Now();
  if (journal_) {
    std::vector<JournaledStatus> statuses;
    statuses.reserve(out.size());
    for (const model::Command& cmd : out) {
      JournaledStatus& s = statuses.emplace_back();
      s.status.CommandID = cmd.ID;
      s.status.DeviceSN = serialNumber;
      s.status.CommandType = cmd.Type;
      s.status.Sent = sent;
      s.changed = sent;
    }
    if (platform::Error err = journal_->HandedOut(serialNumber, statuses)) {
      if (std::optional<uint64_t> omitted = handOutFailureLog_.Admit()) {
        logger_.Error()
            .Err(err)
            .Str("serial", serialNumber)
            .Int("omitted", *omitted)
            .Msg("Failed to store the hand-out of commands; they stay queued");
      }
      // Returns a new empty list and not out, which is already filled: those commands are still
      // queued, and returning them would send them again at the next poll.
      return {};
    }
  }
  std::unique_lock lock(mu_);
  // Erasing the entry also clears the terminal's drop count and warning time, so its next overflow
  // warns at once.
  pendingQueue_.erase(serialNumber);  // an empty queue keeps nothing for its terminal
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

// Predicts which statuses MarkExecuted will complete, without changing the book, so they can be
// journaled first. The caller must hold writeMu_ so that the prediction still holds when the
// replies are applied.
std::vector<JournaledStatus> InMemoryCommandProvider::completedBy(const std::vector<model::CommandResponse>& responses,
                                                                  platform::Time executed) const {
  std::vector<JournaledStatus> completed;
  std::unordered_set<std::string_view> seen;  // a second reply in the batch is a duplicate
  std::shared_lock lock(mu_);
  for (const model::CommandResponse& reply : responses) {
    // The book is not updated in this loop, so it would still show a command as unanswered at its
    // second reply; only seen catches the repeat. It holds views into responses, which outlives
    // it.
    if (!seen.insert(reply.ID).second) continue;
    std::optional<model::CommandStatus> status = commands_.Get(reply.ID, executed);
    // Skips IDs the book doesn't know and commands that already have a result. A dropped command
    // has its Executed time set too, so a late reply can't overwrite its failure.
    if (!status || !status->Executed.IsZero()) continue;
    status->Executed = executed;
    // A return code of 0 is success; any other value is kept as the error code.
    status->Success = reply.Return == 0;
    status->ErrorCode = reply.Return;
    status->ResponseParams = reply.Params;
    completed.push_back(JournaledStatus{std::move(*status), executed});
  }
  return completed;
}

platform::Error InMemoryCommandProvider::HandleResponse(const platform::Context&, const std::string& serialNumber,
                                                        const std::vector<model::CommandResponse>& responses) {
  size_t updated = 0;
  size_t unknownOrDuplicate = 0;
  std::lock_guard writing(writeMu_);
  const platform::Time executed = clock_->Now();
  if (journal_) {
    const std::vector<JournaledStatus> completed = completedBy(responses, executed);
    // A batch of nothing but unknown or repeated replies causes no journal write.
    if (!completed.empty()) {
      // Fails before any status in memory changes, so the same batch can be handed in again and
      // its replies still count as first replies.
      if (platform::Error err = journal_->Replied(completed)) return err;
    }
  }
  std::unique_lock lock(mu_);
  for (const model::CommandResponse& reply : responses) {
    const std::string* type = nullptr;
    switch (const CommandStatusBook::ReplyOutcome outcome = commands_.MarkExecuted(reply, executed, &type)) {
      // A stray or repeated reply is logged and counted but does not fail the batch, so the other
      // replies are still recorded.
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
  // The result is a copy made under the shared lock, so it stays valid after the return but
  // doesn't follow later changes.
  return commands_.Get(commandID, now);
}

}  // namespace orvex
