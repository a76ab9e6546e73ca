/*
 * Holds a terminal's changing fields behind a lock of its own and sends its commands through the
 * host. The tracker moves the state between connected and disconnected, while readers take copies.
 * SendCommand gives the command its ID and time and then queues it, touching only members fixed at
 * construction, so no device lock is held while the provider works.
 */
#include "orvex/device.h"

#include <fmt/format.h>

#include <mutex>

#include "orvex/command_provider.h"

namespace orvex {

Device::Device(std::string serialNumber, model::DeviceInfo info, platform::Time lastActive,
               std::shared_ptr<model::Stamps> stamps, CommandHost* host)
    : serialNumber_(std::move(serialNumber)),
      stamps_(std::move(stamps)),
      host_(host),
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
  // One lock covers the whole text, so the state and the time shown belong together.
  std::shared_lock lock(mu_);
  return fmt::format("Device{{SN: {}, State: {}, LastActive: {}}}", serialNumber_, state_,
                     platform::FormatRFC3339Seconds(lastActive_));
}

bool Device::MarkTracked(model::DeviceInfo info, platform::Time now) {
  std::unique_lock lock(mu_);
  // Must be read before the state is overwritten, or a reconnect could not be reported.
  const bool wasDisconnected = state_ == kStateDisconnected;
  info_ = std::move(info);
  lastActive_ = now;
  state_ = kStateConnected;
  return wasDisconnected;
}

// Leaves the state alone: a disconnected device becomes connected again only through MarkTracked.
void Device::SetLastActive(platform::Time at) {
  std::unique_lock lock(mu_);
  lastActive_ = at;
}

// The check and the change share one exclusive lock, so no activity can be recorded between them.
// With a timeout of 60 s, 60 s of silence keeps the device connected and 61 s disconnects it.
// Further calls return nullopt until it is tracked again, so each disconnect is reported once.
std::optional<platform::Duration> Device::DisconnectIfSilent(platform::Time now, platform::Duration timeout) {
  std::unique_lock lock(mu_);
  if (state_ != kStateConnected) return std::nullopt;
  const platform::Duration silent = now.Sub(lastActive_);
  if (silent <= timeout) return std::nullopt;
  state_ = kStateDisconnected;
  return silent;
}

std::pair<std::string, platform::Error> Device::SendCommand(const platform::Context& ctx, model::Command command) {
  if (host_ == nullptr) {
    return {command.ID, platform::Errorf("internal error: device {} has nil server reference", serialNumber_)};
  }
  // Taken before queuing, so a command that fails to queue still uses up an ID.
  std::string id = host_->GetNextCommandID();
  if (!command.ID.empty() && command.ID != id) {
    host_->Log().Warn()
        .Str("serial", serialNumber_)
        .Str("originalId", command.ID)
        .Str("generatedId", id)
        .Str("type", command.Type)
        .Msg("Overwriting user-provided command ID with auto-generated ID");
  }
  command.ID = id;
  if (command.Timestamp.IsZero()) command.Timestamp = host_->Now();
  if (platform::Error err = host_->Commands().QueueCommand(ctx, serialNumber_, command)) {
    return {std::move(id), platform::Errorf("failed to queue command {} for device {}: {}", command.Type,
                                            serialNumber_, err)};
  }
  return {std::move(id), {}};
}

std::optional<model::CommandStatus> Device::GetCommandStatus(const platform::Context& ctx,
                                                             const std::string& commandID) const {
  if (host_ == nullptr) return std::nullopt;
  return host_->GetCommandStatus(ctx, commandID);
}

}  // namespace orvex
