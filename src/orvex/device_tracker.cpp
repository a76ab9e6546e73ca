/*
 * Turns what devices report, and their silence, into connection state and callbacks. track and
 * CheckDisconnected follow one pattern: change devices under mu_, remember those whose state
 * changed, and start the callbacks once the lock is gone. Handle and GetDeviceInfo feed track, Run
 * drives CheckDisconnected, and runCallback passes the resulting events to Notify, which hands
 * them to the background tasks.
 */
#include "orvex/device_tracker.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace orvex {

DeviceTracker::DeviceTracker(Parts parts) : parts_(std::move(parts)) {}

std::string DeviceTracker::Name() const {
  return inner() != nullptr ? "orvex.deviceInfoHandlerWithTracker(wrapping custom)"
                            : "orvex.deviceInfoHandlerWithTracker(default)";
}

void DeviceTracker::Handle(const platform::Context& ctx, const std::string& serialNumber,
                           const model::DeviceInfo& info) {
  track(serialNumber, info);
  if (inner() != nullptr) inner()->Handle(ctx, serialNumber, info);
}

void DeviceTracker::UpdateActivity(const platform::Context& ctx, const std::string& serialNumber,
                                   const platform::Time& activityTime) {
  bool tracked = false;
  {
    std::unique_lock lock(mu_);
    auto it = devices_.find(serialNumber);
    if (it != devices_.end()) {
      it->second->SetLastActive(activityTime);
      tracked = true;
    }
  }
  if (tracked) {
    parts_.logger.Trace().Str("serial", serialNumber).Msg("Updated LastActive timestamp.");
  } else {
    parts_.logger.Warn().Str("serial", serialNumber).Msg("Activity received for untracked device");
  }
  if (inner() != nullptr) inner()->UpdateActivity(ctx, serialNumber, activityTime);
}

std::optional<model::DeviceInfo> DeviceTracker::GetDeviceInfo(const platform::Context& ctx,
                                                              const std::string& serialNumber) {
  // The tracked record is copied only when it is the answer; tracked devices are never
  // removed, so the one found here is still tracked when it is read. The answer is made
  // in place (every poll asks): the application's record, or else the tracked one.
  const DevicePtr tracked = Find(serialNumber);
  // Called without mu_, so a slow application handler does not hold up tracking for other
  // requests.
  std::optional<model::DeviceInfo> info =
      inner() != nullptr ? inner()->GetDeviceInfo(ctx, serialNumber) : std::optional<model::DeviceInfo>();
  if (!tracked && !info) return info;

  if (info && !tracked) {
    // Tracks the device under the requested serialNumber even if the record carries another one,
    // and hands the record back to the application's handler as it came, before the correction
    // below.
    Handle(ctx, serialNumber, *info);
    parts_.logger.Info()
        .Str("serial", serialNumber)
        .Msg("Device found in implementation but not internal tracker - added to tracker");
  }
  // tracked cannot be null here: the case with neither source has already returned.
  if (!info) info.emplace(tracked->Info());
  model::DeviceInfo& answer = *info;

  if (answer.SerialNumber.empty() && !serialNumber.empty()) {
    parts_.logger.Warn()
        .Str("serial_param", serialNumber)
        .Msg("DeviceInfo missing SerialNumber; populating from parameter.");
    answer.SerialNumber = serialNumber;
  } else if (!answer.SerialNumber.empty() && answer.SerialNumber != serialNumber) {
    parts_.logger.Error()
        .Str("serial_param", serialNumber)
        .Str("serial_info", answer.SerialNumber)
        .Msg("CRITICAL: SerialNumber mismatch!");
    answer.SerialNumber = serialNumber;
  }
  return info;
}

// The shared lock lets lookups run side by side; the caller gets shared ownership, so the device
// stays valid after the lock ends.
DevicePtr DeviceTracker::Find(const std::string& serialNumber) const {
  std::shared_lock lock(mu_);
  auto it = devices_.find(serialNumber);
  return it == devices_.end() ? nullptr : it->second;
}

// The task keeps a reference to callback, not a copy, so callback must live until the task has
// run. The callers pass fields of parts_.options; a temporary would dangle.
void DeviceTracker::runCallback(const DeviceCallback& callback, DevicePtr device) {
  if (callback) Notify(std::move(device), [&callback](const DevicePtr& d) { callback(d); });
}

void DeviceTracker::track(const std::string& serialNumber, const model::DeviceInfo& info) {
  DevicePtr connected;  // the device whose onDeviceConnect is due
  {
    std::unique_lock lock(mu_);
    // Read under the lock, so that waiting for it cannot make the time stale.
    const platform::Time at = parts_.options.clock->Now();
    auto it = devices_.find(serialNumber);
    if (it != devices_.end()) {
      // True means the device was not connected before, so a connect callback is due; a device
      // that repeats its registration while connected gets its record updated without another
      // callback.
      if (it->second->MarkTracked(info, at)) {
        parts_.logger.Info().Str("serial", serialNumber).Msg("Device reconnected");
        connected = it->second;
      } else {
        parts_.logger.Debug().Str("serial", serialNumber).Msg("Device activity detected (already connected)");
      }
    } else {
      // GetStamps runs while mu_ is held and so must not call back into the tracker: the mutex is
      // not recursive.
      auto device = std::make_shared<Device>(serialNumber, info, at, parts_.stamps.GetStamps(serialNumber),
                                             parts_.commands);
      devices_.emplace(serialNumber, device);
      parts_.logger.Info().Str("serial", serialNumber).Str("ip", info.IPAddress).Msg("Device connected");
      connected = std::move(device);
    }
  }
  if (connected) runCallback(parts_.options.onDeviceConnect, std::move(connected));
}

// The first check comes one full interval after the start, and a WaitFor that reports the end of
// ctx leaves the loop without a last check. A configured interval of 2 s is raised to 5 s.
void DeviceTracker::Run(const platform::Context& ctx) {
  const platform::Duration interval = std::max(parts_.options.deviceCheckInterval, kMinDeviceCheckInterval);
  parts_.logger.Info().Dur("interval", interval).Msg("Device connection tracker started");
  while (!ctx.WaitFor(interval)) CheckDisconnected();
  parts_.logger.Info().Msg("Device connection tracker stopping (context cancelled)...");
}

void DeviceTracker::CheckDisconnected() {
  const platform::Duration timeout = std::max(parts_.options.deviceActivityTimeout, kMinDeviceActivityTimeout);
  // Holds shared pointers, so the devices can be used after the lock on the map is released.
  std::vector<DevicePtr> marked;
  {
    std::unique_lock lock(mu_);
    const platform::Time at = parts_.options.clock->Now();
    for (const auto& [serial, device] : devices_) {
      std::optional<platform::Duration> silent = device->DisconnectIfSilent(at, timeout);
      if (!silent) continue;
      parts_.logger.Info()
          .Str("serial", serial)
          .Dur("inactive_for", *silent)
          .Dur("timeout", timeout)
          .Msg("Device marked as disconnected");
      marked.push_back(device);
    }
  }
  // The moves leave null pointers behind but do not shrink the vector, so the count logged below
  // is still right.
  for (DevicePtr& device : marked) runCallback(parts_.options.onDeviceDisconnect, std::move(device));
  if (!marked.empty()) parts_.logger.Debug().Int("count", marked.size()).Msg("Finished disconnect check");
}

}  // namespace orvex
