/*
 * Puts device tracking in front of the application's handler: the three forwarding calls first
 * touch the device map of Server, under its mu_, and go to innerHandler_ only after the lock is
 * released. Handle leaves the map work to Server::trackDevice, while UpdateActivity and
 * GetDeviceInfo look into devices_ directly. GetDeviceInfo may itself run Handle, so a mere query
 * can register a device and start its connect callback.
 */
#include "orvex/device_info_tracker.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "orvex/server.h"

namespace orvex {

deviceInfoHandlerWithTracker::deviceInfoHandlerWithTracker(Server& server,
                                                           std::shared_ptr<orvex::DeviceInfoHandler> innerHandler)
    : server_(server), innerHandler_(std::move(innerHandler)) {}

std::string deviceInfoHandlerWithTracker::Name() const {
  return innerHandler_ ? "orvex.deviceInfoHandlerWithTracker(wrapping custom)"
                       : "orvex.deviceInfoHandlerWithTracker(default)";
}

void deviceInfoHandlerWithTracker::Handle(const platform::Context& ctx, const std::string& serialNumber,
                                          const model::DeviceInfo& info) {
  server_.trackDevice(serialNumber, info);
  if (innerHandler_) innerHandler_->HandleDeviceInfo(ctx, serialNumber, info);
}

void deviceInfoHandlerWithTracker::UpdateActivity(const platform::Context& ctx, const std::string& serialNumber,
                                                  const platform::Time& activityTime) {
  bool tracked = false;
  {
    // Exclusive, since setLastActive changes state that mu_ guards; the block ends the lock before
    // the logging and before the application's handler runs.
    std::unique_lock lock(server_.mu_);
    auto it = server_.devices_.find(serialNumber);
    if (it != server_.devices_.end()) {
      it->second->setLastActive(activityTime);
      tracked = true;
    }
  }
  if (tracked) {
    server_.logger_.Trace().Str("serial", serialNumber).Msg("Updated LastActive timestamp.");
  } else {
    server_.logger_.Warn().Str("serial", serialNumber).Msg("Activity received for untracked device");
  }
  if (innerHandler_) innerHandler_->UpdateActivity(ctx, serialNumber, activityTime);
}

std::optional<model::DeviceInfo> deviceInfoHandlerWithTracker::GetDeviceInfo(const platform::Context& ctx,
                                                                             const std::string& serialNumber) {
  // The tracked record: a copy is taken only when it is the answer (no inner handler, or
  // one that does not know the device); otherwise only whether it exists counts.
  // Tracked devices are never removed, so a second look finds one found by the first.
  const auto tracked = [&](bool copy) -> std::optional<model::DeviceInfo> {
    std::shared_lock lock(server_.mu_);
    auto it = server_.devices_.find(serialNumber);
    if (it == server_.devices_.end()) return std::nullopt;
    // With copy false, an empty DeviceInfo stands for "tracked": the caller may test the optional
    // but must not use its contents.
    return copy ? it->second->Info() : model::DeviceInfo();
  };
  std::optional<model::DeviceInfo> trackedInfo = tracked(innerHandler_ == nullptr);
  std::optional<model::DeviceInfo> innerInfo;
  if (innerHandler_) innerInfo = innerHandler_->GetDeviceInfo(ctx, serialNumber);
  if (!trackedInfo && !innerInfo) return std::nullopt;
  if (innerHandler_ && !innerInfo) trackedInfo = tracked(true);

  if (innerInfo && !trackedInfo) {
    // Handle reads the record before the move below empties it, and files it under the requested
    // serialNumber, whatever SerialNumber the record holds. The inner handler gets its own record
    // back through HandleDeviceInfo.
    Handle(ctx, serialNumber, *innerInfo);
    server_.logger_.Info()
        .Str("serial", serialNumber)
        .Msg("Device found in implementation but not internal tracker - added to tracker");
  }
  model::DeviceInfo answer = innerInfo ? std::move(*innerInfo) : std::move(*trackedInfo);

  // Asked for "A1", a record with an empty serial or with "B2" is returned as "A1"; only the
  // returned copy changes, not the tracked record. When both serials are empty, neither branch
  // runs.
  if (answer.SerialNumber.empty() && !serialNumber.empty()) {
    server_.logger_.Warn()
        .Str("serial_param", serialNumber)
        .Msg("DeviceInfo missing SerialNumber; populating from parameter.");
    answer.SerialNumber = serialNumber;
  } else if (!answer.SerialNumber.empty() && answer.SerialNumber != serialNumber) {
    server_.logger_.Error()
        .Str("serial_param", serialNumber)
        .Str("serial_info", answer.SerialNumber)
        .Msg("CRITICAL: SerialNumber mismatch!");
    answer.SerialNumber = serialNumber;
  }
  return answer;
}

}  // namespace orvex
