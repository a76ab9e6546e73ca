/*
 * Expresses each user or fingerprint change as a FanOutOperation and hands it to queueOnDevices,
 * which picks the devices, calls back for each command and gathers the IDs. Every operation
 * consists of four message texts, a build callback run per serial number and an identify callback
 * that adds the subject's fields to the log lines. Nothing is kept between calls.
 */
#include "app/service/user_service.h"

#include <utility>

#include "app/service/device_fan_out.h"
#include "orvex/command_builder.h"

namespace app::service {

UserService::UserService(storage::Manager& storage, orvex::Server& orvexServer, platform::log::Logger logger)
    : logger_(std::move(logger)), storage_(storage), orvexServer_(orvexServer) {}

std::shared_ptr<UserService> NewUserService(storage::Manager& storage, orvex::Server& orvexServer,
                                            platform::log::Logger logger) {
  return std::make_shared<UserService>(storage, orvexServer, std::move(logger));
}

platform::Result<std::vector<std::string>> UserService::QueueUpdateUserCommand(
    const platform::Context& ctx, const model::User& user, const std::vector<std::string>& deviceSerialNumbers) const {
  // The callbacks capture the arguments by reference, which holds because queueOnDevices calls
  // them only before it returns. An operation stored for later use would need copies.
  FanOutOperation op{
      {"Failed to build update user command", "Failed to queue update user command to device",
       "Update user command queued to device", "failed to queue update user command to any devices"},
      [&user](const std::string& serial) {
        // The builder is made afresh for each device because it is bound to one serial number,
        // while the user's data is the same for all of them.
        orvex::UserCommandBuilder b = orvex::NewCommandBuilder(serial).UpdateUser(user.PIN);
        b.WithName(user.Name).WithPassword(user.Password).WithCard(user.Card).WithPrivilege(user.Privilege);
        // A group of 0 or below is left out of the command altogether, not sent as 0: Group 3 is
        // passed on, Group 0 is not.
        if (user.Group > 0) b.WithGroup(user.Group);
        return b.Build();
      },
      [&user](platform::log::Event& e) { e.Str("pin", user.PIN); }};
  return queueOnDevices(logger_, storage_, orvexServer_, ctx, deviceSerialNumbers, op);
}

platform::Result<std::vector<std::string>> UserService::QueueCreateUserCommand(
    const platform::Context& ctx, const model::User& user, const std::vector<std::string>& deviceSerialNumbers) const {
  // Since the call is forwarded unchanged, a failed creation is logged and reported with the
  // "update user" texts.
  return QueueUpdateUserCommand(ctx, user, deviceSerialNumbers);
}

platform::Result<std::vector<std::string>> UserService::QueueDeleteUserCommand(
    const platform::Context& ctx, const std::string& pin, const std::vector<std::string>& deviceSerialNumbers) const {
  // Only the PIN is needed, so a user whose record is already gone from the store can still be
  // deleted on the terminals; the store is consulted here for devices only.
  FanOutOperation op{
      {"Failed to build delete user command", "Failed to queue delete user command to device",
       "Delete user command queued to device", "failed to queue delete user command to any devices"},
      [&pin](const std::string& serial) { return orvex::NewCommandBuilder(serial).DeleteUser(pin).Build(); },
      [&pin](platform::log::Event& e) { e.Str("pin", pin); }};
  return queueOnDevices(logger_, storage_, orvexServer_, ctx, deviceSerialNumbers, op);
}

platform::Result<std::vector<std::string>> UserService::QueueDeleteFingerprintCommand(
    const platform::Context& ctx, const std::string& pin, int64_t fingerID,
    const std::vector<std::string>& deviceSerialNumbers) const {
  FanOutOperation op{
      {"Failed to build delete fingerprint command", "Failed to queue delete fingerprint command to device",
       "Delete fingerprint command queued to device", "failed to queue delete fingerprint command to any devices"},
      [&](const std::string& serial) {
        // fingerID is handed to the builder unchecked, and the builder decides whether it appears
        // in the command. The log line below records it in either case, so a value of -1 shows up
        // there although no FID is sent.
        return orvex::NewCommandBuilder(serial).DeleteFingerprint(pin, fingerID).Build();
      },
      [&](platform::log::Event& e) { e.Str("pin", pin).Int("fingerID", fingerID); }};
  return queueOnDevices(logger_, storage_, orvexServer_, ctx, deviceSerialNumbers, op);
}

}  // namespace app::service
