/*
 * Carries a shared, mutex-guarded list of command IDs inside a context, so that contexts derived
 * from it append to the same list.
 */
#include "app/service/queued_commands.h"

namespace app::service {

namespace {

const platform::ContextKey kQueuedCommandsKey("app.service.queuedCommands");

}  // namespace

void QueuedCommands::Add(std::string_view commandID) {
  std::lock_guard lock(mu_);
  ids_.emplace_back(commandID);
}

std::vector<std::string> QueuedCommands::IDs() const {
  std::lock_guard lock(mu_);
  // The copy is made while the lock is held.
  return ids_;
}

platform::Context WithQueuedCommands(const platform::Context& ctx, std::shared_ptr<QueuedCommands> commands) {
  return ctx.WithValue(kQueuedCommandsKey, std::move(commands));
}

void NoteQueuedCommand(const platform::Context& ctx, std::string_view commandID) {
  if (ctx.IsNull()) return;
  // The type requested here must match the shared_ptr stored by WithQueuedCommands, which must not
  // be null.
  if (const auto* commands = ctx.ValueAs<std::shared_ptr<QueuedCommands>>(kQueuedCommandsKey)) (*commands)->Add(commandID);
}

}  // namespace app::service
