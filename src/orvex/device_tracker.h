#pragma once
// The facade's device tracking: the map of the terminals it has heard from, and the
// device-information handler it always gives the push endpoint.
//
// Registration and self-descriptions (Handle) track a device and mark it connected,
// creating it on first sight with its record of the facade's stamps; activity moves the
// LastActive of a tracked device and never creates one; a periodic check (Run, or
// CheckDisconnected once) marks devices silent for longer than the activity timeout as
// disconnected. Every call is passed on to the application's DeviceInfoHandler when there
// is one. GetDeviceInfo answers with the application's information when it has the device
// (and starts tracking a device that only the application knows), else with the tracked
// information; the answer always carries the requested serial number.
//
// Thread-safety: every member may be called from any thread. One reader/writer lock
// guards the map and each device's Info, LastActive and State; it is held for one
// operation and never while the application's handler or a callback runs. Callbacks run
// on the background tasks given at construction.
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "model/records.h"
#include "orvex/background_tasks.h"
#include "orvex/device.h"
#include "orvex/options.h"
#include "orvex/stamp_manager.h"
#include "platform/base/context.h"
#include "platform/base/duration.h"
#include "platform/base/time.h"
#include "platform/log/logger.h"
#include "server/handlers.h"

namespace orvex {

class DeviceTracker final : public server::DeviceInfoHandler {
 public:
  // What the tracker uses of the facade; the references outlive the tracker.
  struct Parts {
    platform::log::Logger logger;
    StampManager& stamps;        // gives a new device its stamps record
    BackgroundTasks& tasks;      // runs the callbacks
    CommandHost* commands;       // handed to every device (may be null)
    const orvexBuildOptions& options;  // clock, callbacks, durations, the application's handler
  };
  explicit DeviceTracker(Parts parts);
  DeviceTracker(const DeviceTracker&) = delete;
  DeviceTracker& operator=(const DeviceTracker&) = delete;

  std::optional<model::DeviceInfo> GetDeviceInfo(const platform::Context& ctx,
                                                 const std::string& serialNumber) override;
  // Tracks the device with info, then passes info to the application's HandleDeviceInfo.
  void Handle(const platform::Context& ctx, const std::string& serialNumber, const model::DeviceInfo& info) override;
  // "orvex.deviceInfoHandlerWithTracker(wrapping custom)" or "...(default)".
  std::string Name() const override;
  // Moves LastActive of a tracked device (its state stays); activity never creates one.
  void UpdateActivity(const platform::Context& ctx, const std::string& serialNumber,
                      const platform::Time& activityTime) override;

  // The tracked device, or null.
  DevicePtr Find(const std::string& serialNumber) const;
  // Starts fn(device) on a background task (event callbacks of the facade).
  template <class Fn>
  void Notify(DevicePtr device, Fn fn) const {
    parts_.tasks.Go([fn = std::move(fn), device = std::move(device)] { fn(device); });
  }
  // The same for the tracked device of serialNumber; nothing when it is not tracked.
  template <class Fn>
  void Notify(const std::string& serialNumber, Fn fn) const {
    if (DevicePtr device = Find(serialNumber)) Notify(std::move(device), std::move(fn));
  }

  // Runs the disconnect check every deviceCheckInterval (at least 5 s) until ctx ends.
  void Run(const platform::Context& ctx);
  // Marks connected devices silent for longer than deviceActivityTimeout (at least 15 s)
  // as disconnected and starts onDeviceDisconnect for each.
  void CheckDisconnected();

 private:
  // Records the device's information and marks it connected (creating it when new);
  // starts onDeviceConnect for a new or reconnected device.
  void track(const std::string& serialNumber, const model::DeviceInfo& info);
  void runCallback(const DeviceCallback& callback, DevicePtr device);

  // The application's handler; may be null.
  server::DeviceInfoHandler* inner() const { return parts_.options.deviceInfoHandler.get(); }

  Parts parts_;
  mutable std::shared_mutex mu_;  // over devices_ and the devices' state
  std::unordered_map<std::string, DevicePtr> devices_;
};

}  // namespace orvex
