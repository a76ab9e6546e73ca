#pragma once
// Builders of the commands that the application sends to terminals: a CommandBuilder sets
// one command kind with its arguments (each method replaces the type and the arguments of
// the previous one), a UserCommandBuilder collects a user's fields for "DATA UPDATE
// USERINFO". Build gives the command an ID "cmd" followed by a number: the next value of
// the builder's counter when it has one, else the current Unix time in nanoseconds.
// Device::SendCommand replaces that ID with the facade's own.
//
// Thread-safety: a builder is used by one thread at a time; a shared counter is changed
// atomically.
#include <atomic>
#include <cstdint>
#include <string>

#include "model/records.h"
#include "platform/base/result.h"
#include "platform/base/time.h"

namespace orvex {

class UserCommandBuilder {
 public:
  // counter may be null.
  explicit UserCommandBuilder(std::string pin, std::atomic<int64_t>* counter = nullptr);

  UserCommandBuilder& WithName(std::string name);
  UserCommandBuilder& WithPassword(std::string password);
  UserCommandBuilder& WithCard(std::string card);
  UserCommandBuilder& WithPrivilege(int64_t privilege);
  UserCommandBuilder& WithGroup(int64_t group);
  UserCommandBuilder& WithTimeZone(std::string timeZone);

  // Arguments PIN, Name, Passwd and Card always; Grp, TZ and Pri when set. Fails with
  // "user PIN is required to build UpdateUser command" or "user Name is required to build
  // UpdateUser command".
  platform::Result<model::Command> Build() const;

 private:
  std::string pin_;
  std::string name_;
  std::string password_;
  std::string card_;
  std::string group_;
  std::string timeZone_;
  std::string privilege_;
  std::atomic<int64_t>* nextCmdIDSource_;
};

class CommandBuilder {
 public:
  explicit CommandBuilder(std::string serialNumber);

  const std::string& SerialNumber() const noexcept { return serialNumber_; }
  // IDs from the counter (shared with the user builders made by UpdateUser).
  CommandBuilder& WithCounter(std::atomic<int64_t>& counter);

  CommandBuilder& RebootDevice();
  CommandBuilder& UnlockDoor();
  CommandBuilder& ClearAttendance();
  // Every user when pin is empty, else the one user (argument "PIN").
  CommandBuilder& QueryUser(const std::string& pin);
  // "StartTime" and "EndTime" as "YYYY-MM-DD hh:mm:ss", each in its own offset.
  CommandBuilder& QueryAttendance(const platform::Time& start, const platform::Time& end);
  CommandBuilder& DeleteUser(const std::string& pin);
  // "FID" only when fingerID is 0 or more.
  CommandBuilder& DeleteFingerprint(const std::string& pin, int64_t fingerID);
  // "PIN" is the workcode's code; "Description" only when not empty.
  CommandBuilder& UpdateWorkcode(const std::string& pin, const std::string& name, const std::string& description);
  CommandBuilder& DeleteWorkcode(const std::string& pin);
  UserCommandBuilder UpdateUser(std::string pin) const;

  // Fails with "command type is required before building" when no kind was set.
  platform::Result<model::Command> Build() const;

 private:
  CommandBuilder& set(std::string type, model::TextMap args);

  std::string serialNumber_;
  std::string cmdType_;
  model::TextMap args_;
  std::atomic<int64_t>* nextCmdID_ = nullptr;
};

inline CommandBuilder NewCommandBuilder(std::string serialNumber) { return CommandBuilder(std::move(serialNumber)); }
inline UserCommandBuilder NewUserCommandBuilder(std::string pin) { return UserCommandBuilder(std::move(pin)); }

}  // namespace orvex
