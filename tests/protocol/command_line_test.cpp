/*
 * Checks the reading of two kinds of line: commands of the form C:id:command and replies made of
 * name=value pairs joined by ampersands. Both parsers return either a record or an error, and each
 * table row gives the line with the fields expected from it. Command rows also state which warning
 * the codec's logger should hold, because doubtful parameters are kept and reported instead of
 * failing the line. A separate test fixes the size and order of the name list behind the command
 * type.
 */
#include "protocol/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "log_capture.h"
#include "platform/base/time.h"

namespace protocol {
namespace {

using model::TextMap;

struct CommandCase {
  const char* name;
  std::string line;
  std::string id, type;
  TextMap args;
  std::string warning;  // a warning expected on the codec's logger, if any
};

class CommandLineTable : public testing::CodecLogTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandLineTable, ReadsIdTypeAndArguments) {
  const CommandCase& c = GetParam();
  // Taken before the call, so it is a lower bound for the Timestamp the parser sets; the exact
  // moment cannot be known here.
  const platform::Time before = platform::Time::Now();
  auto got = parseCommandFromServerLine(c.line);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got.value().ID, c.id);
  EXPECT_EQ(got.value().Type, c.type);
  EXPECT_EQ(got.value().Args, c.args);
  EXPECT_GE(got.value().Timestamp, before);
  // With no warning expected the logger must be empty; otherwise just the named message is
  // counted, and further entries do not fail the row.
  if (!c.warning.empty()) {
    EXPECT_EQ(codecLog->WithMessage(c.warning).size(), 1u) << c.warning;
  } else {
    EXPECT_TRUE(codecLog->Entries().empty());
  }
}

// The ID ends at the second colon and later colons belong to the command, as echo a:b shows. A
// known name must be followed by a space or the end, so REBOOTNOW is not REBOOT. An unknown
// command takes its first word as type: DATA UPDATE WORKCODE PIN=3 gives DATA, and the rest splits
// at the equals sign into UPDATE WORKCODE PIN and 3. PutFile reads its URL and path first and the
// extra pairs after them, so Url=other replaces the leading URL. A parameter without an equals
// sign is kept under _raw_params.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTable,
    ::testing::Values(
        CommandCase{"simple", "C:12:REBOOT", "12", "REBOOT", {}, ""},
        CommandCase{"keyValueArgs",
                    "C:12:DATA UPDATE USERINFO PIN=7\tName=Ann",
                    "12",
                    "DATA UPDATE USERINFO",
                    {{"PIN", "7"}, {"Name", "Ann"}},
                    ""},
        CommandCase{"unknownTypeUsesFirstWord",
                    "C:12:DATA UPDATE WORKCODE PIN=3",
                    "12",
                    "DATA",
                    {{"UPDATE WORKCODE PIN", "3"}},
                    "Command type not found in known prefixes, using first word as type"},
        CommandCase{"nameMustEndAtASpace",
                    "C:12:REBOOTNOW",
                    "12",
                    "REBOOTNOW",
                    {},
                    "Command type not found in known prefixes, using first word as type"},
        CommandCase{"longestNameWins",
                    "C:1:DATA QUERY ATTLOG StartTime=2024-01-01 00:00:00\tEndTime=2024-01-31 23:59:59",
                    "1",
                    "DATA QUERY ATTLOG",
                    {{"StartTime", "2024-01-01 00:00:00"}, {"EndTime", "2024-01-31 23:59:59"}},
                    ""},
        CommandCase{"clearLogNotLog", "C:1:CLEAR LOG", "1", "CLEAR LOG", {}, ""},
        CommandCase{"idIsNotTrimmed", "C: 7 :INFO", " 7 ", "INFO", {}, ""},
        CommandCase{
            "shellKeepsEverything", "C:3:SHELL ls -l\t/tmp=x", "3", "SHELL", {{"Command", "ls -l\t/tmp=x"}}, ""},
        CommandCase{"getFile", "C:3:GetFile /mnt/a.dat", "3", "GetFile", {{"_filepath", "/mnt/a.dat"}}, ""},
        CommandCase{"putFileFull",
                    "C:3:PutFile http://h/f \t /mnt/f\tMode=1\tUrl=other",
                    "3",
                    "PutFile",
                    {{"Url", "other"}, {"DestPath", "/mnt/f"}, {"Mode", "1"}},
                    ""},
        CommandCase{"putFileUrlOnly",
                    "C:3:PutFile http://h/f",
                    "3",
                    "PutFile",
                    {{"Url", "http://h/f"}, {"DestPath", ""}},
                    "PutFile received only URL, missing DestPath"},
        CommandCase{"putFileBadExtra",
                    "C:3:PutFile u\td\tjunk",
                    "3",
                    "PutFile",
                    {{"Url", "u"}, {"DestPath", "d"}, {"_raw_params_extra", "junk"}},
                    "Could not parse extra PutFile KV args"},
        CommandCase{"setOption", "C:4:SET OPTION Delay = 10", "4", "SET OPTION", {{"Delay", "10"}}, ""},
        CommandCase{"setOptionWithoutEquals",
                    "C:4:SET OPTION Delay",
                    "4",
                    "SET OPTION",
                    {{"_raw_params", "Delay"}},
                    "Could not parse SET OPTION params"},
        CommandCase{"badPairsKeptRaw",
                    "C:5:DATA DELETE USERINFO PIN",
                    "5",
                    "DATA DELETE USERINFO",
                    {{"_raw_params", "PIN"}},
                    "Failed to parse command params as Tab/KV pairs, storing raw"},
        CommandCase{"blankParamsOfUnknownType",
                    "C:5:FOO   ",
                    "5",
                    "FOO",
                    {},
                    "Command type not found in known prefixes, using first word as type"},
        CommandCase{"colonInsideCommand", "C:5:SHELL echo a:b", "5", "SHELL", {{"Command", "echo a:b"}}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The failures belong to different steps: the first line lacks the C: start, while the second has
// it but no further colon to end the ID, so no command part remains.
TEST(CommandLine, MalformedLinesFail) {
  auto noPrefix = parseCommandFromServerLine("X:1:REBOOT");
  ASSERT_FALSE(noPrefix.ok());
  EXPECT_EQ(noPrefix.error().Text(), "command line does not start with 'C:'");
  auto noSecondColon = parseCommandFromServerLine("C:REBOOT");
  ASSERT_FALSE(noSecondColon.ok());
  EXPECT_EQ(noSecondColon.error().Text(), "invalid command format (missing ID or command part): C:REBOOT");
}

// Longest first lets a scan stop at the first name that fits, without a shorter name hiding a
// longer one. Names of equal length may come in either order. DATA UPDATE WORKCODE is absent from
// the list, which is why the unknownTypeUsesFirstWord row above ends up with the type DATA.
TEST(CommandLine, FortyNamesLongestFirst) {
  auto names = knownCommandPrefixes();
  ASSERT_EQ(names.size(), 40u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [](auto a, auto b) { return a.size() > b.size(); }));
  EXPECT_EQ(std::count(names.begin(), names.end(), "DATA UPDATE WORKCODE"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "VERIFY SUM ATTLOG"), 1);
  EXPECT_EQ(names.back().size(), 3u);  // "LOG"
}

// When err is set, the test compares that text and returns, so the other expected fields are just
// placeholders in such rows.
struct ReplyCase {
  const char* name;
  std::string line;
  std::string id, type;
  int64_t ret;
  TextMap params;
  std::string err;
};

class ReplyLineTable : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyLineTable, Reads) {
  const ReplyCase& c = GetParam();
  auto got = parseCommandReplyLine(c.line);
  if (!c.err.empty()) {
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), c.err);
    return;
  }
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got.value().ID, c.id);
  EXPECT_EQ(got.value().Type, c.type);
  EXPECT_EQ(got.value().Return, c.ret);
  EXPECT_EQ(got.value().Params, c.params);
}

// ID, Return and CMD are lifted out and the rest goes to Params, so CMD=DATA&PIN=7 leaves just PIN
// there. ID and Return are required, while a missing CMD gives the type UNKNOWN. Return is signed,
// so -1002 is valid, and a number too large gets a different error from text that is no number. In
// ID=1&&Return the error names Return, which has no equals sign, and not the empty piece before
// it.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReplyLineTable,
    ::testing::Values(
        ReplyCase{"full", "ID=12&Return=0&CMD=REBOOT", "12", "REBOOT", 0, {}, ""},
        ReplyCase{"paramsKeepTheRest", "ID=12&Return=0&CMD=DATA&PIN=7", "12", "DATA", 0, {{"PIN", "7"}}, ""},
        ReplyCase{"noCmdIsUnknown", "ID=3&Return=-1002", "3", "UNKNOWN", -1002, {}, ""},
        ReplyCase{"trimmed", " ID = 3 & Return = 2 ", "3", "UNKNOWN", 2, {}, ""},
        ReplyCase{"missingId", "Return=0&CMD=INFO", "", "", 0, {}, "command reply missing 'ID' field"},
        ReplyCase{"missingReturn", "ID=1&CMD=INFO", "", "", 0, {}, "command reply missing 'Return' field"},
        ReplyCase{"badReturn",
                  "ID=1&Return=abc",
                  "",
                  "",
                  0,
                  {},
                  "invalid 'Return' code 'abc' in command reply: parsing \"abc\": invalid syntax"},
        ReplyCase{"returnOutOfRange",
                  "ID=1&Return=99999999999999999999",
                  "",
                  "",
                  0,
                  {},
                  "invalid 'Return' code '99999999999999999999' in command reply: parsing \"99999999999999999999\": "
                  "value out of range"},
        ReplyCase{"malformed",
                  "ID=1&&Return",
                  "",
                  "",
                  0,
                  {},
                  "failed to parse command reply key-values: PARSE_ERROR: invalid key-value pair format: Return"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace protocol
