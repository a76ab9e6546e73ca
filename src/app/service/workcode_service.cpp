/*
 * Turns a workcode update or delete into one command per terminal. Each method fills a
 * FanOutOperation with its messages, a function that builds the command for one serial number and
 * a function that adds the workcode to a log event. It then passes this to queueOnDevices along
 * with the service's logger, store and server, so the two methods differ only in wording and in
 * the command they build.
 */
#include "app/service/workcode_service.h"

#include <utility>

#include "app/service/device_fan_out.h"
#include "orvex/command_builder.h"

namespace app::service {

WorkcodeService::WorkcodeService(storage::Manager& storage, orvex::Server& orvexServer, platform::log::Logger logger)
    : logger_(std::move(logger)), storage_(storage), orvexServer_(orvexServer) {}

std::shared_ptr<WorkcodeService> NewWorkcodeService(storage::Manager& storage, orvex::Server& orvexServer,
                                                    platform::log::Logger logger) {
  return std::make_shared<WorkcodeService>(storage, orvexServer, std::move(logger));
}

platform::Result<std::vector<std::string>> WorkcodeService::QueueUpdateWorkcodeCommand(
    const platform::Context& ctx, const std::string& code, const std::string& name, const std::string& description,
    const std::vector<std::string>& deviceSerialNumbers) const {
  // The functions in op refer to the caller's arguments instead of copying them, so op is good
  // only while this call runs; work put off beyond the return would need copies.
  FanOutOperation op{
      {"Failed to build update workcode command", "Failed to queue update workcode command to device",
       "Update workcode command queued to device", "failed to queue update workcode command to any devices"},
      [&](const std::string& serial) {
        // Built anew for each serial, because the builder is bound to one device.
        return orvex::NewCommandBuilder(serial).UpdateWorkcode(code, name, description).Build();
      },
      [&code](platform::log::Event& e) { e.Str("workcodeCode", code); }};
  return queueOnDevices(logger_, storage_, orvexServer_, ctx, deviceSerialNumbers, op);
}

platform::Result<std::vector<std::string>> WorkcodeService::QueueDeleteWorkcodeCommand(
    const platform::Context& ctx, const std::string& code, const std::vector<std::string>& deviceSerialNumbers) const {
  FanOutOperation op{
      {"Failed to build delete workcode command", "Failed to queue delete workcode command to device",
       "Delete workcode command queued to device", "failed to queue delete workcode command to any devices"},
      [&code](const std::string& serial) { return orvex::NewCommandBuilder(serial).DeleteWorkcode(code).Build(); },
      [&code](platform::log::Event& e) { e.Str("workcodeCode", code); }};
  return queueOnDevices(logger_, storage_, orvexServer_, ctx, deviceSerialNumbers, op);
}

}  // namespace app::service
