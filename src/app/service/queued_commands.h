#pragma once
// The IDs of the device commands that one request queued, collected for the audit log.
//
// The API's access control puts a fresh QueuedCommands into the context of a request that
// may change something; every place that queues a device command for a request notes the
// command's ID through NoteQueuedCommand, which does nothing for a context without one
// (background work, the integration's scheduled jobs).
//
// Thread-safety: QueuedCommands may be noted into and read from any thread.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/context.h"

namespace app::service {

class QueuedCommands {
 public:
  void Add(std::string_view commandID);
  std::vector<std::string> IDs() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> ids_;  // guarded by mu_
};

platform::Context WithQueuedCommands(const platform::Context& ctx, std::shared_ptr<QueuedCommands> commands);
void NoteQueuedCommand(const platform::Context& ctx, std::string_view commandID);

}  // namespace app::service
