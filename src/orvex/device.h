#pragma once
// A terminal as the facade tracks it: its serial number, the last self-description given
// to the tracker, the time it was last heard from, its connection state, its upload
// stamps, and the operations through which the application queues a command for it and
// follows that command's status.
//
// Devices are created by the facade's tracking and never removed; GetDevice hands out the
// shared record itself.
// Thread-safety: every member may be called from any thread. Info, LastActive and State
// change only under the facade's exclusive lock; the getters return copies taken under
// the device's own lock, so a reader never sees a half-written record.
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "model/records.h"
#include "model/stamps.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/base/time.h"
#include "platform/log/logger.h"
#include "server/handlers.h"

namespace orvex {

// What a device needs of the facade to send commands: fresh command IDs, the time, the
// command provider the endpoint polls, and the logger. The facade implements it.
class CommandHost {
 public:
  virtual std::string GetNextCommandID() = 0;
  virtual platform::Time Now() const = 0;
  virtual server::CommandProvider& Commands() const = 0;
  virtual const platform::log::Logger& Log() const = 0;
  virtual std::optional<model::CommandStatus> GetCommandStatus(const platform::Context& ctx,
                                                               const std::string& commandID) const = 0;

 protected:
  ~CommandHost() = default;
};

using DeviceState = std::string_view;
inline constexpr DeviceState kStateConnected = "connected";
inline constexpr DeviceState kStateDisconnected = "disconnected";

class Device {
 public:
  // host may be null: such a device cannot send commands.
  Device(std::string serialNumber, model::DeviceInfo info, platform::Time lastActive,
         std::shared_ptr<model::Stamps> stamps, CommandHost* host);
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::string& SerialNumber() const noexcept { return serialNumber_; }
  model::DeviceInfo Info() const;
  platform::Time LastActive() const;
  DeviceState State() const;
  // The device's record in the facade's stamp manager (shared and live).
  const std::shared_ptr<model::Stamps>& Stamps() const noexcept { return stamps_; }
  // "Device{SN: %s, State: %s, LastActive: %s}" with LastActive in RFC 3339.
  std::string String() const;

  // Queues the command under a fresh ID from the facade's counter (a given ID is replaced,
  // with a warning) and returns that ID, also alongside an error: "failed to queue command
  // %s for device %s: %w". A device without a facade fails with "internal error: device %s
  // has nil server reference" and returns the given ID.
  std::pair<std::string, platform::Error> SendCommand(const platform::Context& ctx, model::Command command);
  // The command's status when the facade's provider keeps statuses and knows the ID.
  std::optional<model::CommandStatus> GetCommandStatus(const platform::Context& ctx,
                                                       const std::string& commandID) const;

  // Writers, used by the facade's device tracker only; the caller holds the tracker's
  // exclusive lock.
  // Replaces Info, sets LastActive and the state "connected"; true when it was disconnected.
  bool MarkTracked(model::DeviceInfo info, platform::Time now);
  void SetLastActive(platform::Time at);
  // Marks a connected device silent for longer than timeout as disconnected; returns how
  // long it has been silent when it did.
  std::optional<platform::Duration> DisconnectIfSilent(platform::Time now, platform::Duration timeout);

 private:
  const std::string serialNumber_;
  const std::shared_ptr<model::Stamps> stamps_;
  CommandHost* const host_;

  mutable std::shared_mutex mu_;  // over the three fields below
  model::DeviceInfo info_;
  platform::Time lastActive_;
  DeviceState state_ = kStateConnected;
};

}  // namespace orvex
