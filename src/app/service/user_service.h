#pragma once
// User and fingerprint commands sent to a set of the tenant's terminals.
//
// Targets: the connected device records of the context's tenant named in
// deviceSerialNumbers, or every connected one when the list is empty. Each command is
// built per device and queued on the device server facade with a fresh background
// context. A device whose command fails to build, that the facade does not track, or whose
// queue refuses the command is logged and skipped: partial success is success. The result
// is the list of command IDs in device order, or an error when no device could be chosen
// ("failed to get target devices: no connected devices available") or none took the
// command ("failed to queue <operation> command to any devices").
//
// Thread-safety: stateless; every member may be called from any number of threads at
// once. The store and the facade must outlive the service.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/storage/manager.h"
#include "model/records.h"
#include "orvex/server.h"
#include "platform/base/context.h"
#include "platform/base/result.h"
#include "platform/log/logger.h"

namespace app::service {

class UserService {
 public:
  UserService(storage::Manager& storage, orvex::Server& orvexServer, platform::log::Logger logger);

  // "DATA UPDATE USERINFO" with PIN, Name, Passwd, Card, Pri, and Grp when the group is
  // above 0 (time zone and validity period are not sent). A user without PIN or name
  // cannot be built for any device.
  platform::Result<std::vector<std::string>> QueueUpdateUserCommand(
      const platform::Context& ctx, const model::User& user, const std::vector<std::string>& deviceSerialNumbers) const;
  // The same as QueueUpdateUserCommand: the terminal's update also creates the user.
  platform::Result<std::vector<std::string>> QueueCreateUserCommand(
      const platform::Context& ctx, const model::User& user, const std::vector<std::string>& deviceSerialNumbers) const;
  // "DATA DELETE USERINFO" with PIN.
  platform::Result<std::vector<std::string>> QueueDeleteUserCommand(
      const platform::Context& ctx, const std::string& pin, const std::vector<std::string>& deviceSerialNumbers) const;
  // "DATA DELETE FINGERTMP" with PIN, and FID when fingerID is 0 or more.
  platform::Result<std::vector<std::string>> QueueDeleteFingerprintCommand(
      const platform::Context& ctx, const std::string& pin, int64_t fingerID,
      const std::vector<std::string>& deviceSerialNumbers) const;

 private:
  platform::log::Logger logger_;
  storage::Manager& storage_;
  orvex::Server& orvexServer_;
};

std::shared_ptr<UserService> NewUserService(storage::Manager& storage, orvex::Server& orvexServer,
                                            platform::log::Logger logger);

}  // namespace app::service
