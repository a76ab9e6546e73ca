#pragma once
// The device-information handler that the facade always gives the push endpoint: it keeps
// the facade's device map up to date (registration and self-descriptions track a device
// and mark it connected; activity moves its LastActive), and passes every call on to the
// application's DeviceInfoHandler when there is one.
//
// GetDeviceInfo answers with the application's information when it has the device (and
// starts tracking a device that only the application knows), else with the tracked
// information; the answer always carries the requested serial number.
//
// Thread-safety: called from many request threads at once; the application's handler is
// always called without the facade's lock.
#include <memory>
#include <optional>
#include <string>

#include "model/records.h"
#include "orvex/app_handlers.h"
#include "platform/base/context.h"
#include "platform/base/time.h"
#include "server/handlers.h"

namespace orvex {

class Server;

class deviceInfoHandlerWithTracker final : public server::DeviceInfoHandler {
 public:
  // innerHandler may be null.
  deviceInfoHandlerWithTracker(Server& server, std::shared_ptr<orvex::DeviceInfoHandler> innerHandler);

  std::optional<model::DeviceInfo> GetDeviceInfo(const platform::Context& ctx,
                                                 const std::string& serialNumber) override;
  void Handle(const platform::Context& ctx, const std::string& serialNumber, const model::DeviceInfo& info) override;
  // "orvex.deviceInfoHandlerWithTracker(wrapping custom)" or "...(default)".
  std::string Name() const override;
  // Moves LastActive of a tracked device (its state stays); activity never creates one.
  void UpdateActivity(const platform::Context& ctx, const std::string& serialNumber,
                      const platform::Time& activityTime) override;

 private:
  Server& server_;
  std::shared_ptr<orvex::DeviceInfoHandler> innerHandler_;
};

}  // namespace orvex
