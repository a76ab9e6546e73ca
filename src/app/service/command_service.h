#pragma once
// Single-device commands (reboot, unlock, query users, query attendance, clear attendance)
// and the status of queued commands.
//
// A command goes to a device only when the tenant's store (resolved from the request
// context) holds it as connected and the device server facade tracks it; it is queued on
// the facade with a fresh background context, so a cancelled request still queues. The
// facade assigns the command ID returned here, under which GetCommandStatus finds it once
// the terminal has fetched it.
//
// Errors: "device not found or not connected: <serial>" (unknown, disconnected or not
// tracked by the facade), "failed to build <kind> command: <cause>", "failed to queue
// command: <cause>". An error means nothing was queued; nothing is retried.
//
// Thread-safety: stateless; every member may be called from any number of threads at
// once. The store and the facade must outlive the service.
#include <memory>
#include <optional>
#include <string>

#include "app/service/command_status.h"
#include "app/storage/device.h"
#include "app/storage/manager.h"
#include "model/records.h"
#include "orvex/command_builder.h"
#include "orvex/server.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/log/logger.h"

namespace app::service {

class CommandService {
 public:
  // clock gives "now" for the attendance query's window (read in the machine's local
  // time).
  CommandService(storage::Manager& storage, orvex::Server& orvexServer, platform::log::Logger logger,
                 std::shared_ptr<const platform::Clock> clock = platform::SystemClock());

  // The status of the command as the facade tracks it, when it was delivered to one of the
  // context tenant's devices; else a pending map for a command found in the tenant's store;
  // else nullopt. A command still waiting for its terminal's poll is not found.
  std::optional<CommandStatusMap> GetCommandStatus(const platform::Context& ctx, const std::string& commandID) const;

  // Queues cmd on the facade's device of that serial number (no tenant check) and returns
  // the facade's command ID. Logs "Command queued to device" at debug level.
  platform::Result<std::string> QueueCommandToDevice(const std::string& deviceSN, model::Command cmd) const;

  // "REBOOT".
  platform::Result<std::string> RebootDevice(const platform::Context& ctx, const std::string& deviceSN) const;
  // "AC_UNLOCK".
  platform::Result<std::string> UnlockDevice(const platform::Context& ctx, const std::string& deviceSN) const;
  // "DATA QUERY USERINFO" for every user.
  platform::Result<std::string> QueryUsers(const platform::Context& ctx, const std::string& deviceSN) const;
  // "DATA QUERY ATTLOG" from the same local wall-clock time 30 days ago up to now.
  platform::Result<std::string> QueryAttendance(const platform::Context& ctx, const std::string& deviceSN) const;
  // "CLEAR LOG".
  platform::Result<std::string> ClearAttendance(const platform::Context& ctx, const std::string& deviceSN) const;

 private:
  // The tenant's record of deviceSN when it is connected.
  platform::Result<storage::Device> validateDevice(const platform::Context& ctx, const std::string& deviceSN) const;
  // validateDevice, then setKind on a builder for deviceSN, Build and QueueCommandToDevice;
  // a build error becomes "failed to build <kind> command: <cause>".
  template <class SetKind>
  platform::Result<std::string> queueBuilt(const platform::Context& ctx, const std::string& deviceSN,
                                           std::string_view kind, SetKind&& setKind) const;

  platform::log::Logger logger_;
  storage::Manager& storage_;
  orvex::Server& orvexServer_;
  std::shared_ptr<const platform::Clock> clock_;
};

std::shared_ptr<CommandService> NewCommandService(
    storage::Manager& storage, orvex::Server& orvexServer, platform::log::Logger logger,
    std::shared_ptr<const platform::Clock> clock = platform::SystemClock());

// The attendance query's window ending at now: the same wall-clock reading 30 calendar
// days earlier (in now's own offset, carried into the previous month as needed) and now.
std::pair<platform::Time, platform::Time> AttendanceWindow(const platform::Time& now);

}  // namespace app::service
