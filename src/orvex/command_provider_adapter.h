#pragma once
// The endpoint's command provider when the application brings its own: queuing and polls
// pass through to the application's provider, and the facade's onCommandSent and
// onCommandResponse callbacks see every command handed out and every reply. Replies are
// not passed on (the application's provider has no such operation) and no status is kept.
//
// Thread-safety: called from many request threads at once; holds no state of its own.
#include <memory>
#include <string>
#include <vector>

#include "model/records.h"
#include "orvex/device_tracker.h"
#include "orvex/options.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/log/logger.h"
#include "server/handlers.h"

namespace orvex {

class CommandProviderAdapter final : public server::CommandProvider {
 public:
  // provider may be null: queuing then fails and polls find nothing. devices (whose
  // tracked devices the callbacks receive) and options (the callbacks) outlive the adapter.
  CommandProviderAdapter(std::shared_ptr<orvex::CommandProvider> provider, const DeviceTracker& devices,
                         const orvexBuildOptions& options, platform::log::Logger logger);

  std::vector<model::Command> GetCommands(const platform::Context& ctx, const std::string& serialNumber) override;
  // Never fails.
  platform::Error HandleResponse(const platform::Context& ctx, const std::string& serialNumber,
                                 const std::vector<model::CommandResponse>& responses) override;
  // "orvex.commandProviderAdapter".
  std::string Name() const override;
  // "no command provider configured via adapter" without a provider.
  platform::Error QueueCommand(const platform::Context& ctx, const std::string& serialNumber,
                               const model::Command& command) override;

 private:
  std::shared_ptr<orvex::CommandProvider> provider_;
  const DeviceTracker& devices_;
  const orvexBuildOptions& options_;
  platform::log::Logger logger_;
};

}  // namespace orvex
