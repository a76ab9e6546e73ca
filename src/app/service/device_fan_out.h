#pragma once
// The part shared by every operation that sends one command to a set of terminals (the
// user and workcode services): choosing the tenant's target devices and queuing a command
// built for each of them, where a failure on one device is logged and skipped.
//
// Thread-safety: stateless functions; the store and the facade synchronise themselves.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/storage/device.h"
#include "app/storage/manager.h"
#include "model/records.h"
#include "orvex/server.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/log/logger.h"

namespace app::service {

// The tenant's connected device records, in the store's order: those named in
// deviceSerialNumbers (each at most once, unknown or disconnected ones skipped), or every
// connected one when the list is empty. Fails with "no connected devices available" when
// none is left.
platform::Result<std::vector<storage::Device>> getTargetDevices(storage::Manager& storage, const platform::Context& ctx,
                                                                const std::vector<std::string>& deviceSerialNumbers);

// The log messages and final error text of one multi-device operation.
struct FanOutMessages {
  std::string_view buildWarning;   // warn: the command could not be built for a device
  std::string_view queueError;     // error: the facade refused the command
  std::string_view queued;         // debug: the command was queued
  std::string_view nothingQueued;  // the error when no device took the command
};

// One multi-device operation: its messages, the command for a serial number, and the
// fields that identify what it is about (added to every log line after "serialNumber").
struct FanOutOperation {
  FanOutMessages messages;
  std::function<platform::Result<model::Command>(const std::string& serialNumber)> build;
  std::function<void(platform::log::Event&)> identify;
};

// Queues the operation's command on every target device (getTargetDevices) with a fresh
// background context, so that a cancelled request still queues. Returns the command IDs in
// device order; fails with "failed to get target devices: <cause>" or with the
// operation's nothingQueued text when no command was queued. A device whose command cannot
// be built, that the facade does not track ("Device marked connected in storage but not
// available in Orvex server") or whose queue refuses the command is logged and skipped.
platform::Result<std::vector<std::string>> queueOnDevices(const platform::log::Logger& logger,
                                                          storage::Manager& storage, orvex::Server& orvexServer,
                                                          const platform::Context& ctx,
                                                          const std::vector<std::string>& deviceSerialNumbers,
                                                          const FanOutOperation& operation);

}  // namespace app::service
