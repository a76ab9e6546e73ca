/*
 * Sends one operation to many terminals: getTargetDevices narrows the tenant's records to the
 * connected and wanted ones, then queueOnDevices builds and queues a command for each in turn. The
 * operation supplies the command and the log wording, so the loop knows nothing of users or other
 * subjects. Failures inside the loop cost only the device concerned; the call as a whole fails
 * when no target remains or no ID was collected.
 */
#include "app/service/device_fan_out.h"

#include <algorithm>
#include <unordered_set>

#include "app/service/queued_commands.h"
#include "orvex/device.h"

namespace app::service {

platform::Result<std::vector<storage::Device>> getTargetDevices(storage::Manager& storage, const platform::Context& ctx,
                                                                const std::vector<std::string>& deviceSerialNumbers) {
  std::vector<storage::Device> devices = storage.GetDevices(ctx);
  // The set absorbs duplicates, and filtering the store's records keeps their order: with A and B
  // connected, a request for A, A and X yields just A.
  const std::unordered_set<std::string> wanted(deviceSerialNumbers.begin(), deviceSerialNumbers.end());
  std::erase_if(devices, [&](const storage::Device& d) {
    return !d.Connected || (!wanted.empty() && !wanted.contains(d.SerialNumber));
  });
  if (devices.empty()) return platform::Error::New("no connected devices available");
  return devices;
}

platform::Result<std::vector<std::string>> queueOnDevices(const platform::log::Logger& logger,
                                                          storage::Manager& storage, orvex::Server& orvexServer,
                                                          const platform::Context& ctx,
                                                          const std::vector<std::string>& deviceSerialNumbers,
                                                          const FanOutOperation& operation) {
  auto targets = getTargetDevices(storage, ctx, deviceSerialNumbers);
  if (!targets) return platform::Errorf("failed to get target devices: {}", targets.error());

  const FanOutMessages& msg = operation.messages;
  std::vector<std::string> ids;
  for (const storage::Device& target : *targets) {
    const std::string& serial = target.SerialNumber;
    auto cmd = operation.build(serial);
    if (!cmd) {
      // The event is a named variable because identify takes it by non-const reference, between
      // the serial number and the closing fields.
      auto event = logger.Warn();
      event.Str("serialNumber", serial);
      operation.identify(event);
      event.Err(cmd.error()).Msg(msg.buildWarning);
      continue;
    }
    orvex::DevicePtr device = orvexServer.GetDevice(serial);
    if (!device) {
      logger.Warn().Str("serialNumber", serial)
          .Msg("Device marked connected in storage but not available in Orvex server");
      continue;
    }
    auto [id, err] = device->SendCommand(platform::Context::Background(), std::move(*cmd));
    if (err) {
      auto event = logger.Error();
      event.Str("serialNumber", serial);
      operation.identify(event);
      event.Err(err).Msg(msg.queueError);
      continue;
    }
    auto event = logger.Debug();
    event.Str("serialNumber", serial).Str("commandId", id);
    operation.identify(event);
    event.Msg(msg.queued);
    // Must come before the push below, which moves id away.
    NoteQueuedCommand(ctx, id);
    ids.push_back(std::move(id));
  }
  // The result may hold fewer IDs than there were targets, and it does not say which devices were
  // skipped; only the log does.
  if (ids.empty()) return platform::Error::New(std::string(msg.nothingQueued));
  return ids;
}

}  // namespace app::service
