/*
 * Fans imported records out to a tenant's terminals. Both public functions delegate to queueEach
 * and differ only in the service call, the identifying log field and the messages they supply. The
 * tenant is carried by ctx, which goes both to the device lookup and to the queueing call, so the
 * two must get the same one.
 */
#include "app/integration/device_updates.h"

#include <string>
#include <string_view>

#include "app/service/queue_log.h"

namespace app::integration {
namespace {

using platform::log::Event;

// Queues queue(item, serial numbers) for each item when the tenant has devices at all;
// identify(event, item) adds the item's field to both log entries.
template <class Item, class Queue, class Identify>
void queueEach(storage::Manager& storage, const platform::log::Logger& logger, const platform::Context& ctx,
               const std::vector<Item>& items, Queue&& queue, Identify&& identify, std::string_view failedMessage,
               std::string_view queuedMessage) {
  // The serial numbers are gathered once per call, so every item goes to the same devices even if
  // one registers during the loop. Three items and two devices make three queue calls, each with
  // both numbers.
  std::vector<std::string> deviceSNs;
  for (const storage::Device& device : storage.GetDevices(ctx)) deviceSNs.push_back(device.SerialNumber);
  // Without this return, each item would be queued for an empty list and logged.
  if (deviceSNs.empty()) return;
  for (const Item& item : items) {
    // The result of queue goes straight to the logging helper and is not inspected here, so a
    // failed item does not stop the loop.
    service::logQueueOutcome(
        logger, queue(item, deviceSNs), failedMessage, queuedMessage, [&](Event& event) { identify(event, item); },
        [&](Event& event) { event.Strs("deviceSNs", deviceSNs); });
  }
}

}  // namespace

void QueueUserUpdates(const service::UserService& users, storage::Manager& storage,
                      const platform::log::Logger& logger, const platform::Context& ctx,
                      const std::vector<model::User>& items) {
  queueEach(
      storage, logger, ctx, items,
      [&](const model::User& user, const std::vector<std::string>& deviceSNs) {
        // Capturing by reference is sound because queueEach calls this before it returns, while
        // users and ctx are still alive.
        return users.QueueUpdateUserCommand(ctx, user, deviceSNs);
      },
      [](Event& event, const model::User& user) { event.Str("user", user.Name); },
      "Failed to queue user update to devices", "User update queued to devices");
}

void QueueWorkcodeUpdates(const service::WorkcodeService& workcodes, storage::Manager& storage,
                          const platform::log::Logger& logger, const platform::Context& ctx,
                          const std::vector<model::Workcode>& items) {
  queueEach(
      storage, logger, ctx, items,
      [&](const model::Workcode& w, const std::vector<std::string>& deviceSNs) {
        return workcodes.QueueUpdateWorkcodeCommand(ctx, w.Code, w.Name, w.Description, deviceSNs);
      },
      [](Event& event, const model::Workcode& w) { event.Str("code", w.Code); },
      "Failed to queue workcode update to devices", "Workcode update queued to devices");
}

}  // namespace app::integration
