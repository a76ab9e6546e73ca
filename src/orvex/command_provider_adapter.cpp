#include "orvex/command_provider_adapter.h"

#include <utility>

#include "orvex/server.h"

namespace orvex {

commandProviderAdapter::commandProviderAdapter(std::shared_ptr<orvex::CommandProvider> provider, Server& server)
    : provider_(std::move(provider)), server_(server) {}

std::string commandProviderAdapter::Name() const { return "orvex.commandProviderAdapter"; }

platform::Error commandProviderAdapter::QueueCommand(const platform::Context& ctx, const std::string& serialNumber,
                                                     const model::Command& command) {
  if (!provider_) return platform::Error::New("no command provider configured via adapter");
  return provider_->QueueCommand(ctx, serialNumber, command);
}

std::vector<model::Command> commandProviderAdapter::GetCommands(const platform::Context& ctx,
                                                                const std::string& serialNumber) {
  if (!provider_) return {};
  std::vector<model::Command> commands = provider_->GetCommands(ctx, serialNumber);
  const CommandSentCallback& callback = server_.options_.onCommandSent;
  if (commands.empty() || !callback) return commands;
  DevicePtr device = server_.GetDevice(serialNumber);
  if (!device) {
    server_.logger_.Warn().Str("serial", serialNumber).Msg("Device not found when triggering onCommandSent");
    return commands;
  }
  for (const model::Command& cmd : commands) {
    server_.tasks_.Go([&callback, device, cmd] { callback(device, cmd); });
  }
  return commands;
}

platform::Error commandProviderAdapter::HandleResponse(const platform::Context&, const std::string& serialNumber,
                                                       const std::vector<model::CommandResponse>& responses) {
  platform::log::Default()
      .Trace()
      .Str("serial", serialNumber)
      .Int("response_count", responses.size())
      .Msg("commandProviderAdapter received responses");
  const CommandResponseCallback& callback = server_.options_.onCommandResponse;
  if (responses.empty() || !callback) return {};
  DevicePtr device = server_.GetDevice(serialNumber);
  if (!device) {
    server_.logger_.Warn().Str("serial", serialNumber).Msg("Device not found when triggering onCommandResponse");
    return {};
  }
  for (const model::CommandResponse& reply : responses) {
    server_.tasks_.Go([&callback, device, reply] { callback(device, reply); });
  }
  return {};
}

}  // namespace orvex
