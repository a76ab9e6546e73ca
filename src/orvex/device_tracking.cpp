// The facade's device tracking: registration and self-descriptions mark a device
// connected; a periodic check marks devices silent for longer than the activity timeout
// as disconnected.
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "orvex/server.h"

namespace orvex {

// The device is moved into the task and kept alive by it, whereas callback is held by reference.
// Pass only a callback that outlives the task, as the fields of options_ used below are meant to
// be.
void Server::runDeviceCallback(const DeviceCallback& callback, DevicePtr device) {
  if (!callback) return;
  tasks_.Go([&callback, device = std::move(device)] { callback(device); });
}

// Lookup and insertion share one exclusive lock, so two first requests with the same serial create
// one Device: the second finds the entry and goes through markTracked.
void Server::trackDevice(const std::string& serialNumber, const model::DeviceInfo& info) {
  DevicePtr connected;  // the device whose onDeviceConnect is due
  {
    std::unique_lock lock(mu_);
    const platform::Time at = now();
    auto it = devices_.find(serialNumber);
    if (it != devices_.end()) {
      if (it->second->markTracked(info, at)) {
        logger_.Info().Str("serial", serialNumber).Msg("Device reconnected");
        connected = it->second;
      } else {
        logger_.Debug().Str("serial", serialNumber).Msg("Device activity detected (already connected)");
      }
    } else {
      auto device = std::make_shared<Device>(serialNumber, info, at, stamps_.GetStamps(serialNumber), this);
      devices_.emplace(serialNumber, device);
      logger_.Info().Str("serial", serialNumber).Str("ip", info.IPAddress).Msg("Device connected");
      // The map already owns its own reference, so this move only hands the local one on to the
      // callback.
      connected = std::move(device);
    }
  }
  if (connected) runDeviceCallback(options_.onDeviceConnect, std::move(connected));
}

void Server::deviceConnectionTracker(const platform::Context& ctx) {
  const platform::Duration interval = std::max(options_.deviceCheckInterval, kMinDeviceCheckInterval);
  logger_.Info().Dur("interval", interval).Msg("Device connection tracker started");
  while (!ctx.WaitFor(interval)) checkDisconnectedDevices();
  logger_.Info().Msg("Device connection tracker stopping (context cancelled)...");
}

// A configured timeout below the minimum is raised to it, so a very small or zero setting cannot
// disconnect devices between two ordinary requests.
void Server::checkDisconnectedDevices() {
  const platform::Duration timeout = std::max(options_.deviceActivityTimeout, kMinDeviceActivityTimeout);
  std::vector<DevicePtr> marked;
  {
    std::unique_lock lock(mu_);
    const platform::Time at = now();
    for (const auto& [serial, device] : devices_) {
      // An empty result means that nothing changed for this device; a value is how long it has
      // been silent, used only for the log.
      std::optional<platform::Duration> silent = device->disconnectIfSilent(at, timeout);
      if (!silent) continue;
      logger_.Info()
          .Str("serial", serial)
          .Dur("inactive_for", *silent)
          .Dur("timeout", timeout)
          .Msg("Device marked as disconnected");
      marked.push_back(device);
    }
  }
  // Started after the lock is released, so a callback that asks the server about a device does not
  // wait on this scan.
  for (DevicePtr& device : marked) runDeviceCallback(options_.onDeviceDisconnect, std::move(device));
  if (!marked.empty()) logger_.Debug().Int("count", marked.size()).Msg("Finished disconnect check");
}

}  // namespace orvex
