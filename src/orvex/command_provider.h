#pragma once
// The facade's command queue and command-status book. Commands wait per terminal, oldest
// first, until the terminal polls; a poll hands out every pending command exactly once and
// records its status as sent; a reply that matches a sent command records it as executed
// (the first reply wins). Nothing survives a restart and statuses are never removed.
//
// Thread-safety: every member may be called from any number of threads at once; each
// operation holds the provider's lock for its whole work and calls nothing outside.
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/records.h"
#include "orvex/command_status_book.h"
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

class InMemoryCommandProvider final : public server::CommandProvider, public commandStatusProvider {
 public:
  // clock gives the queue, hand-out and reply times.
  explicit InMemoryCommandProvider(platform::log::Logger logger,
                                   std::shared_ptr<const platform::Clock> clock = platform::SystemClock());

  // Appends the command to the terminal's pending list under its own ID; a zero
  // Timestamp becomes now. Never fails.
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
  // The status of a command handed out to a terminal; nullopt while it is only queued.
  std::optional<model::CommandStatus> GetCommandStatus(const platform::Context& ctx,
                                                       const std::string& commandID) const override;

 private:
  mutable std::shared_mutex mu_;  // over the book and the queue
  commandStatusBook commands_;
  std::unordered_map<std::string, std::vector<model::Command>> pendingQueue_;
  platform::log::Logger logger_;
  std::shared_ptr<const platform::Clock> clock_;
};

}  // namespace orvex
