#include "orvex/device.h"

#include <fmt/format.h>

#include <mutex>

#include "orvex/command_provider.h"
#include "orvex/server.h"

namespace orvex {

Device::Device(std::string serialNumber, model::DeviceInfo info, platform::Time lastActive,
               std::shared_ptr<model::Stamps> stamps, Server* server)
    : serialNumber_(std::move(serialNumber)),
      stamps_(std::move(stamps)),
      server_(server),
      info_(std::move(info)),
      lastActive_(lastActive) {}

model::DeviceInfo Device::Info() const {
  std::shared_lock lock(mu_);
  return info_;
}

platform::Time Device::LastActive() const {
  std::shared_lock lock(mu_);
  return lastActive_;
}

DeviceState Device::State() const {
  std::shared_lock lock(mu_);
  return state_;
}

std::string Device::String() const {
  std::shared_lock lock(mu_);
  return fmt::format("Device{{SN: {}, State: {}, LastActive: {}}}", serialNumber_, state_,
                     platform::FormatRFC3339Seconds(lastActive_));
}

bool Device::markTracked(model::DeviceInfo info, platform::Time now) {
  std::unique_lock lock(mu_);
  const bool wasDisconnected = state_ == kStateDisconnected;
  info_ = std::move(info);
  lastActive_ = now;
  state_ = kStateConnected;
  return wasDisconnected;
}

void Device::setLastActive(platform::Time at) {
  std::unique_lock lock(mu_);
  lastActive_ = at;
}

std::optional<platform::Duration> Device::disconnectIfSilent(platform::Time now, platform::Duration timeout) {
  std::unique_lock lock(mu_);
  if (state_ != kStateConnected) return std::nullopt;
  const platform::Duration silent = now.Sub(lastActive_);
  if (silent <= timeout) return std::nullopt;
  state_ = kStateDisconnected;
  return silent;
}

std::pair<std::string, platform::Error> Device::SendCommand(const platform::Context& ctx, model::Command command) {
  if (server_ == nullptr) {
    return {command.ID, platform::Errorf("internal error: device {} has nil server reference", serialNumber_)};
  }
  std::string id = server_->GetNextCommandID();
  if (!command.ID.empty() && command.ID != id) {
    server_->logger_.Warn()
        .Str("serial", serialNumber_)
        .Str("originalId", command.ID)
        .Str("generatedId", id)
        .Str("type", command.Type)
        .Msg("Overwriting user-provided command ID with auto-generated ID");
  }
  command.ID = id;
  if (command.Timestamp.IsZero()) command.Timestamp = server_->now();
  if (platform::Error err = server_->commandProvider_->QueueCommand(ctx, serialNumber_, command)) {
    return {std::move(id), platform::Errorf("failed to queue command {} for device {}: {}", command.Type,
                                            serialNumber_, err)};
  }
  return {std::move(id), {}};
}

std::optional<model::CommandStatus> Device::GetCommandStatus(const platform::Context& ctx,
                                                             const std::string& commandID) const {
  if (server_ == nullptr) return std::nullopt;
  auto* statuses = dynamic_cast<const commandStatusProvider*>(server_->commandProvider_.get());
  if (statuses == nullptr) return std::nullopt;
  return statuses->GetCommandStatus(ctx, commandID);
}

}  // namespace orvex
