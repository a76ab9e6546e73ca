/*
 * Collects a command's type and arguments through chained setters and copies them into a
 * model::Command in Build. Both builders take their IDs from nextBuilderID, and UpdateUser hands
 * its counter pointer on, so user commands and other commands draw from one sequence. WithCounter
 * therefore has to come before UpdateUser: a user builder made earlier keeps the pointer it was
 * given. Build leaves the builder's fields as they are, so it can be called again and draws a new
 * ID each time.
 */
#include "orvex/command_builder.h"

#include <utility>

namespace orvex {
namespace {

std::string nextBuilderID(std::atomic<int64_t>* counter) {
  // fetch_add returns the value before the addition, hence the extra 1: a counter at 0 gives
  // "cmd1" and is left at 1. The step is atomic, so builders on different threads that share a
  // counter get different numbers.
  const int64_t n = counter != nullptr ? counter->fetch_add(1) + 1 : platform::Time::Now().UnixNano();
  return "cmd" + std::to_string(n);
}

}  // namespace

UserCommandBuilder::UserCommandBuilder(std::string pin, std::atomic<int64_t>* counter)
    : pin_(std::move(pin)), nextCmdIDSource_(counter) {}

UserCommandBuilder& UserCommandBuilder::WithName(std::string name) {
  name_ = std::move(name);
  return *this;
}
UserCommandBuilder& UserCommandBuilder::WithPassword(std::string password) {
  password_ = std::move(password);
  return *this;
}
UserCommandBuilder& UserCommandBuilder::WithCard(std::string card) {
  card_ = std::move(card);
  return *this;
}
UserCommandBuilder& UserCommandBuilder::WithPrivilege(int64_t privilege) {
  // Kept as text so that empty can mean not set: WithPrivilege(0) stores "0" and Build still adds
  // Pri. Group works the same way.
  privilege_ = std::to_string(privilege);
  return *this;
}
UserCommandBuilder& UserCommandBuilder::WithGroup(int64_t group) {
  group_ = std::to_string(group);
  return *this;
}
UserCommandBuilder& UserCommandBuilder::WithTimeZone(std::string timeZone) {
  timeZone_ = std::move(timeZone);
  return *this;
}

platform::Result<model::Command> UserCommandBuilder::Build() const {
  // Both checks come before the ID is drawn, so a failed Build uses up no counter value.
  if (pin_.empty()) return platform::Error::New("user PIN is required to build UpdateUser command");
  if (name_.empty()) return platform::Error::New("user Name is required to build UpdateUser command");
  model::Command cmd;
  cmd.ID = nextBuilderID(nextCmdIDSource_);
  cmd.Type = "DATA UPDATE USERINFO";
  cmd.Args = {{"PIN", pin_}, {"Name", name_}, {"Passwd", password_}, {"Card", card_}};
  if (!group_.empty()) cmd.Args.emplace("Grp", group_);
  if (!timeZone_.empty()) cmd.Args.emplace("TZ", timeZone_);
  if (!privilege_.empty()) cmd.Args.emplace("Pri", privilege_);
  return cmd;
}

CommandBuilder::CommandBuilder(std::string serialNumber) : serialNumber_(std::move(serialNumber)) {}

CommandBuilder& CommandBuilder::WithCounter(std::atomic<int64_t>& counter) {
  // Only the address is kept, so the counter must outlive this builder and the user builders made
  // from it.
  nextCmdID_ = &counter;
  return *this;
}

// Replaces type and arguments together, so nothing of an earlier kind remains: QueryUser("7")
// followed by RebootDevice() builds REBOOT without a PIN.
CommandBuilder& CommandBuilder::set(std::string type, model::TextMap args) {
  cmdType_ = std::move(type);
  args_ = std::move(args);
  return *this;
}

CommandBuilder& CommandBuilder::RebootDevice() { return set("REBOOT", {}); }
CommandBuilder& CommandBuilder::UnlockDoor() { return set("AC_UNLOCK", {}); }
CommandBuilder& CommandBuilder::ClearAttendance() { return set("CLEAR LOG", {}); }

CommandBuilder& CommandBuilder::QueryUser(const std::string& pin) {
  model::TextMap args;
  if (!pin.empty()) args.emplace("PIN", pin);
  return set("DATA QUERY USERINFO", std::move(args));
}

CommandBuilder& CommandBuilder::QueryAttendance(const platform::Time& start, const platform::Time& end) {
  return set("DATA QUERY ATTLOG",
             {{"StartTime", platform::FormatWallClock(start)}, {"EndTime", platform::FormatWallClock(end)}});
}

CommandBuilder& CommandBuilder::DeleteUser(const std::string& pin) {
  return set("DATA DELETE USERINFO", {{"PIN", pin}});
}

CommandBuilder& CommandBuilder::DeleteFingerprint(const std::string& pin, int64_t fingerID) {
  model::TextMap args{{"PIN", pin}};
  // 0 is a real finger index, so the test is for negative values: DeleteFingerprint("7", 0) sends
  // FID 0, while -1 sends the PIN alone.
  if (fingerID >= 0) args.emplace("FID", std::to_string(fingerID));
  return set("DATA DELETE FINGERTMP", std::move(args));
}

CommandBuilder& CommandBuilder::UpdateWorkcode(const std::string& pin, const std::string& name,
                                               const std::string& description) {
  model::TextMap args{{"PIN", pin}, {"Name", name}};
  if (!description.empty()) args.emplace("Description", description);
  return set("DATA UPDATE WORKCODE", std::move(args));
}

CommandBuilder& CommandBuilder::DeleteWorkcode(const std::string& pin) {
  return set("DATA DELETE WORKCODE", {{"PIN", pin}});
}

UserCommandBuilder CommandBuilder::UpdateUser(std::string pin) const {
  return UserCommandBuilder(std::move(pin), nextCmdID_);
}

// The serial number does not go into the command; whoever sends it must take the target from
// SerialNumber().
platform::Result<model::Command> CommandBuilder::Build() const {
  if (cmdType_.empty()) return platform::Error::New("command type is required before building");
  model::Command cmd;
  cmd.ID = nextBuilderID(nextCmdID_);
  cmd.Type = cmdType_;
  cmd.Args = args_;
  return cmd;
}

}  // namespace orvex
