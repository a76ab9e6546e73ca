#pragma once
// The facade's command queue and command statuses. Commands wait per terminal, oldest
// first, until the terminal polls; a poll hands out every pending command exactly once and
// records its status as sent; a reply that matches a sent command records it as executed
// (the first reply wins). Nothing survives a restart.
//
// Memory stays bounded: a terminal keeps at most maxQueuedCommands pending (queuing one
// more drops its oldest pending command, whose status then reads as failed), pending
// commands wait in packed form (packed_command.h), and statuses are kept for the
// retention after their last change (command_status_history.h).
//
// Thread-safety: every member may be called from any number of threads at once; each
// operation holds the provider's lock for its whole work and calls nothing outside.
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/records.h"
#include "orvex/command_status_history.h"
#include "orvex/options.h"
#include "orvex/packed_command.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/time.h"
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
  // clock gives the queue, hand-out and reply times.
  explicit InMemoryCommandProvider(platform::log::Logger logger,
                                   std::shared_ptr<const platform::Clock> clock = platform::SystemClock(),
                                   CommandQueueLimits limits = {});

  // Appends the command to the terminal's pending list under its own ID; a zero
  // Timestamp becomes now. At the limit, first drops the terminal's oldest pending
  // command: its status reads as failed (kDroppedCommandErrorCode, and an "error"
  // parameter saying why), and a warning "Command queue full, dropped the oldest pending
  // command" is logged (at most once a minute per terminal, with the count). Never fails.
  platform::Error QueueCommand(const platform::Context& ctx, const std::string& serialNumber,
                               const model::Command& command) override;
  // Removes and returns every pending command of the terminal, oldest first, recording
  // each as sent (replacing any status with the same ID).
  std::vector<model::Command> GetCommands(const platform::Context& ctx, const std::string& serialNumber) override;
  // Records each reply whose ID was handed out and not yet answered; duplicates and
  // unknown IDs are logged and change nothing. Never fails.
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

  const CommandQueueLimits limits_;
  mutable std::shared_mutex mu_;  // over everything below
  CommandStatusHistory commands_;
  CommandPacker packer_;
  std::unordered_map<std::string, TerminalQueue> pendingQueue_;
  platform::log::Logger logger_;
  std::shared_ptr<const platform::Clock> clock_;
};

}  // namespace orvex
