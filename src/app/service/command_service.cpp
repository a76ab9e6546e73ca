/*
 * Turns each single-device request into one command on the facade and answers status queries. The
 * public operations differ only in the setter they pass to queueBuilt, which checks the tenant's
 * record, builds the command, queues it and records its ID for the request. The tenant check reads
 * the store through the request context, whereas the queuing step looks the device up by serial
 * number alone, so the check has to come first. Status queries run in the opposite order, with the
 * facade's book before the store.
 */
#include "app/service/command_service.h"

#include <utility>

#include "app/service/queued_commands.h"
#include "orvex/device.h"

namespace app::service {

CommandService::CommandService(storage::Manager& storage, orvex::Server& orvexServer, platform::log::Logger logger,
                               std::shared_ptr<const platform::Clock> clock)
    : logger_(std::move(logger)), storage_(storage), orvexServer_(orvexServer), clock_(std::move(clock)) {}

std::shared_ptr<CommandService> NewCommandService(storage::Manager& storage, orvex::Server& orvexServer,
                                                  platform::log::Logger logger,
                                                  std::shared_ptr<const platform::Clock> clock) {
  return std::make_shared<CommandService>(storage, orvexServer, std::move(logger), std::move(clock));
}

std::pair<platform::Time, platform::Time> AttendanceWindow(const platform::Time& now) {
  // Worked example: 2024-03-15 10:00 at offset +3600 gives day 15 - 30 = -15 of March, which is
  // carried to 14 February 10:00.
  const platform::CivilTime c = platform::ToCivil(now);
  // UnixFromCivil carries a day below 1 into the previous months.
  const int64_t wall = platform::UnixFromCivil(c.year, c.month, c.day - 30, c.hour, c.minute, c.second);
  // The wall value was computed as if the reading were UTC, so subtracting the offset yields the
  // real instant: 10:00 at +3600 becomes 09:00 UTC. The start keeps the offset of now even if
  // local time had another one 30 days ago, so the window is exactly 30 times 24 hours long.
  return {platform::Time::FromUnix(wall - now.offset, now.nsec, now.offset), now};
}

std::optional<CommandStatusMap> CommandService::GetCommandStatus(const platform::Context& ctx,
                                                                 const std::string& commandID) const {
  // The facade's status book spans every tenant: a status counts only when the command
  // went to one of this tenant's devices. (The book is asked directly: after a restart a
  // terminal's statuses are there before the terminal is heard from again.)
  std::optional<model::CommandStatus> status = orvexServer_.GetCommandStatus(platform::Context::Background(), commandID);
  // A status for a device outside this tenant is not an immediate "not found": control falls
  // through to the store lookup, which is also bound to the tenant by ctx.
  if (status && storage_.GetDevice(ctx, status->DeviceSN)) return FromCommandStatus(*status);
  if (std::optional<model::Command> cmd = storage_.GetCommandByID(ctx, commandID)) return FromStoredCommand(*cmd);
  return std::nullopt;
}

platform::Result<storage::Device> CommandService::validateDevice(const platform::Context& ctx,
                                                                 const std::string& deviceSN) const {
  std::optional<storage::Device> record = storage_.GetDevice(ctx, deviceSN);
  // An unknown serial number and a disconnected device give the same text, so callers cannot tell
  // them apart.
  if (!record || !record->Connected) return platform::Errorf("device not found or not connected: {}", deviceSN);
  return std::move(*record);
}

platform::Result<std::string> CommandService::QueueCommandToDevice(const std::string& deviceSN,
                                                                   model::Command cmd) const {
  // Repeats the availability test against the facade, because the store's Connected flag alone
  // does not prove that the facade holds the device. The error text matches the one from
  // validateDevice.
  orvex::DevicePtr device = orvexServer_.GetDevice(deviceSN);
  if (!device) return platform::Errorf("device not found or not connected: {}", deviceSN);
  // Copied before cmd is moved into SendCommand, since the log line below still needs the type.
  const std::string type = cmd.Type;
  auto [id, err] = device->SendCommand(platform::Context::Background(), std::move(cmd));
  if (err) return platform::Errorf("failed to queue command: {}", err);
  logger_.Debug().Str("serialNumber", deviceSN).Str("commandId", id).Str("commandType", type)
      .Msg("Command queued to device");
  // A structured binding is not moved implicitly on return, so the move is spelled out to avoid a
  // copy.
  return std::move(id);
}

// The template body can live in this source file because its callers are all below. setKind
// receives the builder by reference and must change it in place, as its return value is ignored;
// kind serves only the text of a build error.
template <class SetKind>
platform::Result<std::string> CommandService::queueBuilt(const platform::Context& ctx, const std::string& deviceSN,
                                                         std::string_view kind, SetKind&& setKind) const {
  if (auto record = validateDevice(ctx, deviceSN); !record) return record.error();
  orvex::CommandBuilder builder = orvex::NewCommandBuilder(deviceSN);
  setKind(builder);
  auto cmd = builder.Build();
  if (!cmd) return platform::Errorf("failed to build {} command: {}", kind, cmd.error());
  platform::Result<std::string> id = QueueCommandToDevice(deviceSN, std::move(*cmd));
  // Runs only after successful queuing, so an ID is never noted for a command that the facade
  // refused. This is also why callers with a request context go through here and not straight to
  // QueueCommandToDevice, which notes nothing.
  if (id) NoteQueuedCommand(ctx, *id);
  return id;
}

platform::Result<std::string> CommandService::RebootDevice(const platform::Context& ctx,
                                                           const std::string& deviceSN) const {
  return queueBuilt(ctx, deviceSN, "reboot", [](orvex::CommandBuilder& b) { b.RebootDevice(); });
}

platform::Result<std::string> CommandService::UnlockDevice(const platform::Context& ctx,
                                                           const std::string& deviceSN) const {
  return queueBuilt(ctx, deviceSN, "unlock", [](orvex::CommandBuilder& b) { b.UnlockDoor(); });
}

platform::Result<std::string> CommandService::QueryUsers(const platform::Context& ctx,
                                                         const std::string& deviceSN) const {
  return queueBuilt(ctx, deviceSN, "query users", [](orvex::CommandBuilder& b) { b.QueryUser(""); });
}

platform::Result<std::string> CommandService::QueryAttendance(const platform::Context& ctx,
                                                              const std::string& deviceSN) const {
  // The clock is read once, so both ends of the window derive from the same instant. Local() comes
  // first because AttendanceWindow works in the offset carried by the time it is given.
  const auto [start, end] = AttendanceWindow(clock_->Now().Local());
  return queueBuilt(ctx, deviceSN, "query attendance",
                    [start = start, end = end](orvex::CommandBuilder& b) { b.QueryAttendance(start, end); });
}

platform::Result<std::string> CommandService::ClearAttendance(const platform::Context& ctx,
                                                              const std::string& deviceSN) const {
  return queueBuilt(ctx, deviceSN, "clear attendance", [](orvex::CommandBuilder& b) { b.ClearAttendance(); });
}

}  // namespace app::service
