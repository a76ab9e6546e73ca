#pragma once
// The log entry of a change queued to the terminals: a warning with the error when nothing
// could be queued (the change itself stands), a debug entry with the command IDs
// otherwise.
// Thread-safety: uses only the logger it is given.
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/log/logger.h"

namespace app::service {

// addFields(event) adds the change's identifying fields: after "error" in the warning,
// before "commandIDs" in the debug entry. addFailureFields(event) adds fields that only
// the warning carries, after those.
template <class AddFields, class AddFailureFields>
void logQueueOutcome(const platform::log::Logger& logger, const platform::Result<std::vector<std::string>>& commandIDs,
                     std::string_view failedMessage, std::string_view queuedMessage, AddFields&& addFields,
                     AddFailureFields&& addFailureFields) {
  if (!commandIDs.ok()) {
    platform::log::Event event = logger.Warn();
    event.Err(commandIDs.error());
    addFields(event);
    addFailureFields(event);
    event.Msg(failedMessage);
    return;
  }
  platform::log::Event event = logger.Debug();
  addFields(event);
  event.Strs("commandIDs", *commandIDs);
  event.Msg(queuedMessage);
}

template <class AddFields>
void logQueueOutcome(const platform::log::Logger& logger, const platform::Result<std::vector<std::string>>& commandIDs,
                     std::string_view failedMessage, std::string_view queuedMessage, AddFields&& addFields) {
  logQueueOutcome(logger, commandIDs, failedMessage, queuedMessage, addFields, [](platform::log::Event&) {});
}

}  // namespace app::service
