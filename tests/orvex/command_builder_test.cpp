/*
 * Makes commands with the fluent builders and compares type, arguments, time and ID with the
 * expected values. A CommandBuilder takes its kind from one of its methods, the last one called
 * winning, and Build fails if there was none. UpdateUser passes on to a user builder, which draws
 * IDs from the same counter and checks PIN and name when Build is called.
 */
#include "orvex/command_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>

namespace orvex {
namespace {

using platform::Time;

TEST(CommandBuilder, EachKindSetsItsTypeAndArguments) {
  struct Case {
    const char* name;
    std::function<void(CommandBuilder&)> set;
    std::string type;
    model::TextMap args;
  };
  // Optional values that are not given leave their argument out: an empty PIN queries all users,
  // and an empty description is not sent. For fingers, -1 stands for all and sends no FID, while 0
  // is a real index and sends FID 0.
  const std::vector<Case> cases = {
      {"reboot", [](CommandBuilder& b) { b.RebootDevice(); }, "REBOOT", {}},
      {"unlock", [](CommandBuilder& b) { b.UnlockDoor(); }, "AC_UNLOCK", {}},
      {"clear", [](CommandBuilder& b) { b.ClearAttendance(); }, "CLEAR LOG", {}},
      {"all users", [](CommandBuilder& b) { b.QueryUser(""); }, "DATA QUERY USERINFO", {}},
      {"one user", [](CommandBuilder& b) { b.QueryUser("7"); }, "DATA QUERY USERINFO", {{"PIN", "7"}}},
      {"attendance",
       [](CommandBuilder& b) {
         // Each time is written in its own offset. 1704441600 is 08:00:00 UTC, which one hour east
         // reads 09:00:00; the end time has no offset, so it stays at 07:59:59 UTC.
         b.QueryAttendance(Time::FromUnix(1704441600, 0, 3600), Time::FromUnix(1704527999));
       },
       "DATA QUERY ATTLOG",
       {{"StartTime", "2024-01-05 09:00:00"}, {"EndTime", "2024-01-06 07:59:59"}}},
      {"delete user", [](CommandBuilder& b) { b.DeleteUser("7"); }, "DATA DELETE USERINFO", {{"PIN", "7"}}},
      {"delete all fingers", [](CommandBuilder& b) { b.DeleteFingerprint("7", -1); }, "DATA DELETE FINGERTMP",
       {{"PIN", "7"}}},
      {"delete finger 0", [](CommandBuilder& b) { b.DeleteFingerprint("7", 0); }, "DATA DELETE FINGERTMP",
       {{"PIN", "7"}, {"FID", "0"}}},
      {"workcode", [](CommandBuilder& b) { b.UpdateWorkcode("12", "Lunch", ""); }, "DATA UPDATE WORKCODE",
       {{"PIN", "12"}, {"Name", "Lunch"}}},
      {"workcode described", [](CommandBuilder& b) { b.UpdateWorkcode("12", "Lunch", "Break"); },
       "DATA UPDATE WORKCODE", {{"PIN", "12"}, {"Name", "Lunch"}, {"Description", "Break"}}},
      {"delete workcode", [](CommandBuilder& b) { b.DeleteWorkcode("12"); }, "DATA DELETE WORKCODE",
       {{"PIN", "12"}}},
  };
  for (const Case& c : cases) {
    // Start from another kind: each method replaces type and arguments.
    CommandBuilder builder = NewCommandBuilder("SN1");
    // A Name or Description left over from this call would show up as an extra argument in the
    // comparison below.
    builder.UpdateWorkcode("1", "x", "y");
    c.set(builder);
    auto cmd = builder.Build();
    ASSERT_TRUE(cmd.ok()) << c.name;
    EXPECT_EQ(cmd->Type, c.type) << c.name;
    EXPECT_EQ(cmd->Args, c.args) << c.name;
    // The builder leaves the time zero; the in-memory provider fills it in when the command is
    // queued.
    EXPECT_TRUE(cmd->Timestamp.IsZero()) << c.name;
    EXPECT_TRUE(std::regex_match(cmd->ID, std::regex("cmd[0-9]{19}"))) << c.name << ": " << cmd->ID;
  }
}

TEST(CommandBuilder, BuildWithoutAKindFails) {
  auto cmd = NewCommandBuilder("SN1").Build();
  ASSERT_FALSE(cmd.ok());
  EXPECT_EQ(cmd.error().Text(), "command type is required before building");
}

TEST(CommandBuilder, ACounterNumbersCommandsAndIsSharedWithUserBuilders) {
  // The counter is raised before use, so starting at 41 gives cmd42 and then cmd43 from the user
  // builder. The final load shows that both raised this very object.
  std::atomic<int64_t> counter{41};
  CommandBuilder builder = NewCommandBuilder("SN1");
  builder.WithCounter(counter).RebootDevice();
  EXPECT_EQ(builder.Build()->ID, "cmd42");
  EXPECT_EQ(builder.UpdateUser("5").WithName("Ann").Build()->ID, "cmd43");
  EXPECT_EQ(counter.load(), 43);
  EXPECT_EQ(builder.SerialNumber(), "SN1");
}

TEST(UserCommandBuilder, AlwaysSendsPinNamePasswordAndCardAndTheRestWhenSet) {
  auto minimal = NewUserCommandBuilder("5").WithName("Ann").Build();
  ASSERT_TRUE(minimal.ok());
  EXPECT_EQ(minimal->Type, "DATA UPDATE USERINFO");
  // Passwd and Card are sent empty when they were not set, whereas Grp, TZ and Pri are left out.
  EXPECT_EQ(minimal->Args, (model::TextMap{{"PIN", "5"}, {"Name", "Ann"}, {"Passwd", ""}, {"Card", ""}}));
  EXPECT_TRUE(minimal->Timestamp.IsZero());

  auto full = NewUserCommandBuilder("5")
                  .WithName("Ann")
                  .WithPassword("s3cret")
                  .WithCard("998877")
                  .WithPrivilege(14)
                  .WithGroup(0)
                  .WithTimeZone("0000000100000000")
                  .Build();
  ASSERT_TRUE(full.ok());
  // Group 0 is sent here but was absent above, so calling WithGroup is what counts, not the value.
  EXPECT_EQ(full->Args, (model::TextMap{{"PIN", "5"},
                                        {"Name", "Ann"},
                                        {"Passwd", "s3cret"},
                                        {"Card", "998877"},
                                        {"Grp", "0"},
                                        {"TZ", "0000000100000000"},
                                        {"Pri", "14"}}));
}

TEST(UserCommandBuilder, PinAndNameAreRequired) {
  EXPECT_EQ(NewUserCommandBuilder("").WithName("Ann").Build().error().Text(),
            "user PIN is required to build UpdateUser command");
  EXPECT_EQ(NewUserCommandBuilder("5").WithCard("1").Build().error().Text(),
            "user Name is required to build UpdateUser command");
}

}  // namespace
}  // namespace orvex
