#pragma once
// The facade's command queue and command statuses. Commands wait per terminal, oldest
// first, until the terminal polls; a poll hands out every pending command exactly once and
// records its status as sent; a reply that matches a sent command records it as executed
// (the first reply wins).
//
// Without a journal nothing survives a restart. With one (command_journal.h), the
// provider starts with the stored pending commands and the statuses still within their
// retention, and each change is written through the journal before memory changes: a
// queued command before QueueCommand returns, the hand-out before a poll gets the
// commands, completed statuses before HandleResponse returns. When the write fails memory
// stays as it was: QueueCommand and HandleResponse return the error, and a poll gets no
// commands (they stay queued for the next one; the failure is logged at error level at
// most once a second).
//
// Memory stays bounded: a terminal keeps at most maxQueuedCommands pending (queuing one
// more drops its oldest pending command, whose status then reads as failed), pending
// commands wait in packed form (packed_command.h), and statuses are kept for the
// retention after their last change (command_status_history.h).
//
// Thread-safety: every member may be called from any number of threads at once. The
// changes (queueing, a poll that hands commands out, replies) run one at a time, journal
// write included; memory is locked only to read what will change and then to apply it,
// so status reads and polls of terminals with nothing pending never wait for a write.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/records.h"
#include "orvex/command_journal.h"
#include "orvex/command_status_history.h"
#include "orvex/options.h"
#include "orvex/packed_command.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/time.h"
#include "platform/log/log_throttle.h"
#include "platform/log/logger.h"
#include "server/handlers.h"

namespace orvex {

// A command source that also keeps the status of the commands it handed out.
class commandStatusProvider {
 public:
  virtual ~commandStatusProvider() = default;
  virtual std::optional<model::CommandStatus> GetCommandStatus(const platform::Context& ctx,
                                                               const std::string& commandID) const = 0;
};

// The error code and the "error" response parameter of a command dropped unsent.
inline constexpr int64_t kDroppedCommandErrorCode = -1;

class InMemoryCommandProvider final : public server::CommandProvider, public commandStatusProvider {
 public:
  // clock gives the queue, hand-out and reply times; a null journal keeps everything in
  // memory only.
  explicit InMemoryCommandProvider(platform::log::Logger logger,
                                   std::shared_ptr<const platform::Clock> clock = platform::SystemClock(),
                                   CommandQueueLimits limits = {}, std::shared_ptr<CommandJournal> journal = nullptr);

  // Appends the command to the terminal's pending list under its own ID; a zero
  // Timestamp becomes now. At the limit, first drops the terminal's oldest pending
  // command: its status reads as failed (kDroppedCommandErrorCode, and an "error"
  // parameter saying why), and a warning "Command queue full, dropped the oldest pending
  // command" is logged (at most once a minute per terminal, with the count). Fails only
  // with the journal's error.
  platform::Error QueueCommand(const platform::Context& ctx, const std::string& serialNumber,
                               const model::Command& command) override;
  // Removes and returns every pending command of the terminal, oldest first, recording
  // each as sent (replacing any status with the same ID).
  std::vector<model::Command> GetCommands(const platform::Context& ctx, const std::string& serialNumber) override;
  // Records each reply whose ID was handed out and not yet answered; duplicates and
  // unknown IDs are logged and change nothing. Fails only with the journal's error.
  platform::Error HandleResponse(const platform::Context& ctx, const std::string& serialNumber,
                                 const std::vector<model::CommandResponse>& responses) override;
  // "orvex.InMemoryCommandProvider".
  std::string Name() const override;
  // The status of a command handed out to a terminal or dropped unsent; nullopt while it
  // is only queued, and once past its retention.
  std::optional<model::CommandStatus> GetCommandStatus(const platform::Context& ctx,
                                                       const std::string& commandID) const override;

 private:
  struct TerminalQueue {
    std::deque<packedCommand> pending;  // oldest first
    size_t droppedUnreported = 0;       // dropped since the last warning
    platform::Time lastWarned;
  };
  // Drops the queue's oldest pending command as failed; logs as QueueCommand says.
  void dropOldest(const std::string& serialNumber, TerminalQueue& queue, platform::Time now);
  // The text of the "error" parameter of a dropped command.
  std::string droppedMessage() const;
  // Writes the queueing of command (and the drop it causes) through the journal.
  platform::Error journalQueued(const std::string& serialNumber, const model::Command& command, platform::Time now);
  // The statuses that the replies complete at `executed`, as HandleResponse will record them.
  std::vector<JournaledStatus> completedBy(const std::vector<model::CommandResponse>& responses,
                                           platform::Time executed) const;
  bool hasPending(const std::string& serialNumber) const;

  const CommandQueueLimits limits_;
  const std::shared_ptr<CommandJournal> journal_;  // may be null
  platform::log::LogThrottle handOutFailureLog_{std::chrono::seconds(1)};
  std::mutex writeMu_;            // one change at a time, from the look at memory to its apply
  mutable std::shared_mutex mu_;  // over everything below
  CommandStatusHistory commands_;
  CommandPacker packer_;
  std::unordered_map<std::string, TerminalQueue> pendingQueue_;
  platform::log::Logger logger_;
  std::shared_ptr<const platform::Clock> clock_;
};

}  // namespace orvex
