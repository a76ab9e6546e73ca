/*
 * Sits between the endpoint and a provider that may be null, and tells the application's callbacks
 * what was handed out and answered. Both callback paths work alike: they look the device up by
 * serial number and give the tracker one notification per item. A terminal that is not tracked
 * loses only its notifications, with a warning logged.
 */
#include "orvex/command_provider_adapter.h"

#include <utility>


namespace orvex {

CommandProviderAdapter::CommandProviderAdapter(std::shared_ptr<orvex::CommandProvider> provider,
                                               const DeviceTracker& devices, const orvexBuildOptions& options,
                                               platform::log::Logger logger)
    : provider_(std::move(provider)), devices_(devices), options_(options), logger_(std::move(logger)) {}

std::string CommandProviderAdapter::Name() const { return "orvex.commandProviderAdapter"; }

platform::Error CommandProviderAdapter::QueueCommand(const platform::Context& ctx, const std::string& serialNumber,
                                                     const model::Command& command) {
  if (!provider_) return platform::Error::New("no command provider configured via adapter");
  return provider_->QueueCommand(ctx, serialNumber, command);
}

std::vector<model::Command> CommandProviderAdapter::GetCommands(const platform::Context& ctx,
                                                                const std::string& serialNumber) {
  if (!provider_) return {};
  // From here on, each path returns this list, so neither an unset callback nor an untracked
  // device keeps commands from the terminal.
  std::vector<model::Command> commands = provider_->GetCommands(ctx, serialNumber);
  const CommandSentCallback& callback = options_.onCommandSent;
  if (commands.empty() || !callback) return commands;
  DevicePtr device = devices_.Find(serialNumber);
  if (!device) {
    logger_.Warn().Str("serial", serialNumber).Msg("Device not found when triggering onCommandSent");
    return commands;
  }
  for (const model::Command& cmd : commands) {
    // The closure owns a copy of cmd and so does not depend on the list being returned. The
    // callback is held by reference into options_, which therefore has to outlive the closure.
    devices_.Notify(device, [&callback, cmd](const DevicePtr& d) { callback(d, cmd); });
  }
  return commands;
}

platform::Error CommandProviderAdapter::HandleResponse(const platform::Context&, const std::string& serialNumber,
                                                       const std::vector<model::CommandResponse>& responses) {
  platform::log::Default()
      .Trace()
      .Str("serial", serialNumber)
      .Int("response_count", responses.size())
      .Msg("commandProviderAdapter received responses");
  const CommandResponseCallback& callback = options_.onCommandResponse;
  // An empty error means success, so a reply that nobody listens to is still accepted.
  if (responses.empty() || !callback) return {};
  DevicePtr device = devices_.Find(serialNumber);
  if (!device) {
    logger_.Warn().Str("serial", serialNumber).Msg("Device not found when triggering onCommandResponse");
    return {};
  }
  for (const model::CommandResponse& reply : responses) {
    devices_.Notify(device, [&callback, reply](const DevicePtr& d) { callback(d, reply); });
  }
  return {};
}

}  // namespace orvex
