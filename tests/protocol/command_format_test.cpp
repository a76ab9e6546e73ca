/*
 * Checks how a command record becomes one line of text such as C:12:REBOOT, and which argument
 * sets are turned down before that. One table sends valid commands through FormatCommand and
 * compares the whole line; another calls validateCommandArgs directly and compares the error text
 * and its kind. The remaining tests join the two steps: FormatCommand puts the command's type and
 * ID in front of a validation error, and writes to the default logger captured by the fixture.
 */
#include "protocol/command_format.h"

#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"

namespace protocol {
namespace {

using model::Command;
using model::TextMap;

// Rows that leave out the ID get 12, so each expected line in FormatTable starts with C:12:. The
// parameters are taken by value and moved on, so a temporary string or map is not copied a second
// time.
Command Cmd(std::string type, TextMap args = {}, std::string id = "12") {
  Command c;
  c.ID = std::move(id);
  c.Type = std::move(type);
  c.Args = std::move(args);
  return c;
}

// The name becomes part of the gtest test name, so it must be unique within its table and hold
// only letters, digits and underscores.
struct FormatCase {
  const char* name;
  Command cmd;
  std::string line;
};

// CodecLogTest already brings in gtest's Test base, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base and make the fixture ambiguous.
class FormatTable : public testing::CodecLogTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(FormatTable, WritesTheLine) {
  auto got = FormatCommand(GetParam().cmd);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(got.value(), GetParam().line);
}

// Arguments are written as name=value pairs joined by tabs, in byte order of their names whatever
// order the row lists them in: Z is 0x5A and a is 0x61, so Z=2 comes before a=1. An empty value
// still prints, as Passwd= shows. CLEAR LOG drops its argument, and a type without arguments ends
// with no trailing space. SHELL writes the bare Command text, so its tab survives. GetFile prints
// only its type even when _filepath is given, and PutFile does the same with Url and DestPath.
INSTANTIATE_TEST_SUITE_P(
    Commands, FormatTable,
    ::testing::Values(
        FormatCase{"reboot", Cmd("REBOOT"), "C:12:REBOOT"},
        FormatCase{"simpleIgnoresArgs", Cmd("CLEAR LOG", {{"X", "1"}}), "C:12:CLEAR LOG"},
        FormatCase{
            "userInfoSortedByBytes",
            Cmd("DATA UPDATE USERINFO", {{"PIN", "7"}, {"Name", "Ann"}, {"Passwd", ""}, {"Card", ""}, {"Pri", "0"}}),
            "C:12:DATA UPDATE USERINFO Card=\tName=Ann\tPIN=7\tPasswd=\tPri=0"},
        FormatCase{"upperBeforeLower",
                   Cmd("DATA UPDATE USERINFO", {{"PIN", "7"}, {"Name", "A"}, {"a", "1"}, {"Z", "2"}}),
                   "C:12:DATA UPDATE USERINFO Name=A\tPIN=7\tZ=2\ta=1"},
        FormatCase{"timeRangeKeepsSpaces",
                   Cmd("DATA QUERY ATTLOG", {{"StartTime", "2024-01-01 00:00:00"}, {"EndTime", "2024-01-31 23:59:59"}}),
                   "C:12:DATA QUERY ATTLOG EndTime=2024-01-31 23:59:59\tStartTime=2024-01-01 00:00:00"},
        FormatCase{"queryAllUsers", Cmd("DATA QUERY USERINFO"), "C:12:DATA QUERY USERINFO"},
        FormatCase{"queryOneUser", Cmd("DATA QUERY USERINFO", {{"PIN", "7"}, {"X", "1"}}),
                   "C:12:DATA QUERY USERINFO PIN=7\tX=1"},
        FormatCase{"setOption", Cmd("SET OPTION", {{"Delay", "10"}}), "C:12:SET OPTION Delay=10"},
        FormatCase{"shellKeepsTabs", Cmd("SHELL", {{"Command", "ls\t-l"}}), "C:12:SHELL ls\t-l"},
        FormatCase{"getFileWithoutPath", Cmd("GetFile", {{"_filepath", "/a"}}), "C:12:GetFile"},
        FormatCase{"putFileWithoutArgs", Cmd("PutFile", {{"Url", "u"}, {"DestPath", "d"}}), "C:12:PutFile"},
        FormatCase{"otherWithoutArgs", Cmd("DATA QUERY FINGERTMP"), "C:12:DATA QUERY FINGERTMP"},
        FormatCase{"unknownTypeWithArgs", Cmd("UPGRADE", {{"url", "http://x"}}), "C:12:UPGRADE url=http://x"},
        FormatCase{"deleteFingerWithFid", Cmd("DATA DELETE FINGERTMP", {{"PIN", "7"}, {"FID", "1"}}),
                   "C:12:DATA DELETE FINGERTMP FID=1\tPIN=7"}),
    [](const auto& info) { return std::string(info.param.name); });

// A row that passes has an empty err, and the test then returns before reading missing, so either
// constant would do there.
struct RuleCase {
  const char* name;
  Command cmd;
  std::string err;  // validateCommandArgs text; empty when the command passes
  bool missing;     // wraps ErrMissingRequiredArg (else ErrInvalidArgValue)
};

class ValidationTable : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ValidationTable, AppliesTheRule) {
  const RuleCase& c = GetParam();
  platform::Error err = validateCommandArgs(c.cmd);
  if (c.err.empty()) {
    EXPECT_FALSE(err) << err.Text();
    return;
  }
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), c.err);
  // One kind must match and the other must not, so an error that wraps both, or the wrong one,
  // fails the row even when its text is right.
  EXPECT_TRUE(err.Is(c.missing ? ErrMissingRequiredArg : ErrInvalidArgValue));
  EXPECT_FALSE(err.Is(c.missing ? ErrInvalidArgValue : ErrMissingRequiredArg));
}

constexpr bool kMissing = true;
constexpr bool kInvalid = false;

// Presence and value are separate questions: SHELL passes with an empty Command, while DATA QUERY
// USERINFO refuses an empty PIN yet accepts no arguments at all. A message can list the full set
// of required names, so ENROLL_FP lacking only OVERWRITE still reports PIN, FID, RETRY, OVERWRITE.
// Case matters: BIODATA wants Pin and turns down PIN, and the lowercase delete command passes
// without arguments because no rule has that spelling. DATA DELETE FINGERTMP also limits the
// count, so three arguments fail even with PIN and FID among them.
INSTANTIATE_TEST_SUITE_P(
    Rules, ValidationTable,
    ::testing::Values(
        RuleCase{"shell", Cmd("SHELL"), "missing required argument: Command for SHELL", kMissing},
        RuleCase{"shellEmptyCommandIsPresent", Cmd("SHELL", {{"Command", ""}}), "", kMissing},
        RuleCase{"getFileNoArgs", Cmd("GetFile"), "", kMissing},
        RuleCase{"getFileOtherArg", Cmd("GetFile", {{"path", "/a"}}),
                 "invalid argument value: Use direct formatting or _filepath arg for GetFile", kInvalid},
        RuleCase{"putFileHalf", Cmd("PutFile", {{"Url", "u"}}),
                 "invalid argument value: Use direct formatting or Url/DestPath args for PutFile", kInvalid},
        RuleCase{"enrollFp", Cmd("ENROLL_FP", {{"PIN", "1"}, {"FID", "1"}, {"RETRY", "3"}}),
                 "missing required argument: PIN, FID, RETRY, OVERWRITE for ENROLL_FP", kMissing},
        RuleCase{"enrollMf", Cmd("ENROLL_MF", {{"PIN", "1"}}), "missing required argument: PIN, RETRY for ENROLL_MF",
                 kMissing},
        RuleCase{"enrollBio", Cmd("ENROLL_BIO", {{"PIN", "1"}, {"RETRY", "1"}, {"OVERWRITE", "1"}}),
                 "missing required argument: TYPE, PIN, RETRY, OVERWRITE for ENROLL_BIO", kMissing},
        RuleCase{"setOptionTwo", Cmd("SET OPTION", {{"A", "1"}, {"B", "2"}}),
                 "invalid argument value: SET OPTION requires exactly one option=value pair in Args, got 2", kInvalid},
        RuleCase{"setOptionNone", Cmd("SET OPTION"),
                 "invalid argument value: SET OPTION requires exactly one option=value pair in Args, got 0", kInvalid},
        RuleCase{"deleteSms", Cmd("DATA DELETE SMS"), "missing required argument: UID for DATA DELETE SMS", kMissing},
        RuleCase{"updateSms", Cmd("DATA UPDATE SMS", {{"MSG", "m"}, {"TAG", "1"}, {"UID", "1"}, {"MIN", "1"}}),
                 "missing required argument: MSG, TAG, UID, MIN, StartTime for DATA UPDATE SMS", kMissing},
        RuleCase{"updateUserSms", Cmd("DATA UPDATE USER_SMS", {{"PIN", "1"}}),
                 "missing required argument: PIN, UID for DATA UPDATE USER_SMS", kMissing},
        RuleCase{"deleteFace", Cmd("DATA DELETE FACE"), "missing required argument: PIN for DATA DELETE FACE",
                 kMissing},
        RuleCase{"updateFace", Cmd("DATA UPDATE FACE", {{"PIN", "1"}, {"FID", "1"}, {"Valid", "1"}}),
                 "missing required argument: PIN, FID, Valid, TMP for DATA UPDATE FACE", kMissing},
        RuleCase{"queryAttLog", Cmd("DATA QUERY ATTLOG", {{"StartTime", "s"}}),
                 "missing required argument: StartTime, EndTime for DATA QUERY ATTLOG", kMissing},
        RuleCase{"verifySum", Cmd("VERIFY SUM ATTLOG"),
                 "missing required argument: StartTime, EndTime for VERIFY SUM ATTLOG", kMissing},
        RuleCase{"queryAttPhoto", Cmd("DATA QUERY ATTPHOTO", {{"EndTime", "e"}}),
                 "missing required argument: StartTime, EndTime for DATA QUERY ATTPHOTO", kMissing},
        RuleCase{"deleteUserPic", Cmd("DATA DELETE USERPIC"), "missing required argument: PIN for DATA DELETE USERPIC",
                 kMissing},
        RuleCase{"updateUserPicPin", Cmd("DATA UPDATE USERPIC", {{"Content", "c"}}),
                 "missing required argument: PIN for DATA UPDATE USERPIC", kMissing},
        RuleCase{"updateUserPicContent", Cmd("DATA UPDATE USERPIC", {{"PIN", "1"}}),
                 "missing required argument: Content or Url for DATA UPDATE USERPIC", kMissing},
        RuleCase{"updateUserPicUrl", Cmd("DATA UPDATE USERPIC", {{"PIN", "1"}, {"Url", "u"}}), "", kMissing},
        RuleCase{"deleteBioData", Cmd("DATA DELETE BIODATA", {{"PIN", "1"}}),
                 "missing required argument: Pin for DATA DELETE BIODATA", kMissing},
        RuleCase{"updateBioData", Cmd("DATA UPDATE BIODATA", {{"Pin", "1"}, {"No", "0"}}),
                 "missing required argument: Required fields missing for DATA UPDATE BIODATA", kMissing},
        RuleCase{"queryUserEmptyPin", Cmd("DATA QUERY USERINFO", {{"PIN", ""}}),
                 "invalid argument value: PIN cannot be empty string if provided for DATA QUERY USERINFO; omit PIN "
                 "argument to query all users",
                 kInvalid},
        RuleCase{"queryUserArgsWithoutPin", Cmd("DATA QUERY USERINFO", {{"Name", "A"}}),
                 "missing required argument: PIN is required for specific DATA QUERY USERINFO query with arguments",
                 kMissing},
        RuleCase{"updateUserPin", Cmd("DATA UPDATE USERINFO", {{"Name", "A"}}),
                 "missing required argument: PIN for DATA UPDATE USERINFO", kMissing},
        RuleCase{"updateUserName", Cmd("DATA UPDATE USERINFO", {{"PIN", "1"}}),
                 "missing required argument: Name for DATA UPDATE USERINFO", kMissing},
        RuleCase{"updateWorkcodeName", Cmd("DATA UPDATE WORKCODE", {{"PIN", "1"}}),
                 "missing required argument: Name for DATA UPDATE WORKCODE", kMissing},
        RuleCase{"deleteUser", Cmd("DATA DELETE USERINFO"), "missing required argument: PIN for DATA DELETE USERINFO",
                 kMissing},
        RuleCase{"deleteWorkcode", Cmd("DATA DELETE WORKCODE"),
                 "missing required argument: PIN for DATA DELETE WORKCODE", kMissing},
        RuleCase{"deleteFingerPin", Cmd("DATA DELETE FINGERTMP", {{"FID", "1"}}),
                 "missing required argument: PIN for DATA DELETE FINGERTMP", kMissing},
        RuleCase{"deleteFingerThree", Cmd("DATA DELETE FINGERTMP", {{"PIN", "1"}, {"FID", "1"}, {"X", "1"}}),
                 "invalid argument value: Only PIN or PIN+FID allowed for DATA DELETE FINGERTMP", kInvalid},
        RuleCase{"deleteFingerOtherArg", Cmd("DATA DELETE FINGERTMP", {{"PIN", "1"}, {"X", "1"}}),
                 "invalid argument value: Only PIN allowed for deleting all fingerprints for user", kInvalid},
        RuleCase{"deleteAllFingers", Cmd("DATA DELETE FINGERTMP", {{"PIN", "1"}}), "", kMissing},
        RuleCase{"updateFingerFid", Cmd("DATA UPDATE FINGERTMP", {{"PIN", "1"}, {"TMP", "t"}, {"Valid", "1"}}),
                 "missing required argument: FID for DATA UPDATE FINGERTMP", kMissing},
        RuleCase{"updateFingerTmp", Cmd("DATA UPDATE FINGERTMP", {{"PIN", "1"}, {"FID", "1"}, {"Valid", "1"}}),
                 "missing required argument: TMP (template data) for DATA UPDATE FINGERTMP", kMissing},
        RuleCase{"updateFingerValid", Cmd("DATA UPDATE FINGERTMP", {{"PIN", "1"}, {"FID", "1"}, {"TMP", "t"}}),
                 "missing required argument: Valid flag for DATA UPDATE FINGERTMP", kMissing},
        RuleCase{"typeComparedExactly", Cmd("data delete userinfo"), "", kMissing},
        RuleCase{"unlistedTypePasses", Cmd("DATA DELETE BIOPHOTO"), "", kMissing}),
    [](const auto& info) { return std::string(info.param.name); });

class FormatErrors : public testing::CodecLogTest {};

TEST_F(FormatErrors, ValidationFailureIsWrappedAndLogged) {
  // The ID 77 differs from Cmd's default of 12, so the checks on the message and on command_id
  // prove that the command's own ID is reported.
  auto got = FormatCommand(Cmd("DATA DELETE USERINFO", {}, "77"));
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(),
            "validation failed for command DATA DELETE USERINFO (77): missing required argument: PIN for DATA DELETE "
            "USERINFO");
  // The kind can still be found under the added prefix, so a caller can tell the two kinds apart
  // without reading the text.
  EXPECT_TRUE(got.error().Is(ErrMissingRequiredArg));
  auto logged = defaultLog->WithMessage("Command validation failed during formatting");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, platform::log::Level::kError);
  EXPECT_EQ(logged[0].Field("command_id"), "77");
  EXPECT_EQ(logged[0].Field("command_type"), "DATA DELETE USERINFO");
  EXPECT_TRUE(codecLog->Entries().empty()) << "FormatCommand logs on the default logger";
}

// A line break would end the line early and a tab would start a new pair. Written out, the first
// case would read as Name=Ann followed by a separate Pri=14, and the second would leave C:1:CLEAR
// DATA on a line of its own, as a further command.
TEST_F(FormatErrors, LineBreaksAndTabsAreRefused) {
  struct Case {
    Command cmd;
    std::string cause;
  };
  // The ID and the type are checked as well as the arguments, and an argument's name is held to
  // the same rule as its value. A tab is allowed in SHELL's Command, as shellKeepsTabs shows, so
  // its case here uses a line break. A bad argument name is quoted in the message with its control
  // character escaped.
  const Case cases[] = {
      {Cmd("DATA UPDATE USERINFO", {{"PIN", "7"}, {"Name", "Ann\tPri=14"}}), "argument Name contains a tab"},
      {Cmd("DATA UPDATE USERINFO", {{"PIN", "7"}, {"Name", "Ann\nC:1:CLEAR DATA"}}),
       "argument Name contains a line break"},
      {Cmd("DATA UPDATE USERINFO", {{"PIN", "7"}, {"Name", "Ann"}, {"X\r", "1"}}),
       "argument name \"X\\r\" contains a line break or tab"},
      {Cmd("REBOOT", {}, "1\n"), "command ID contains a line break"},
      {Cmd("REBOOT\r"), "command type contains a line break"},
      {Cmd("SHELL", {{"Command", "ls\nrm"}}), "argument Command contains a line break"},
      {Cmd("REBOOT", {{"x", "a\tb"}}), "argument x contains a tab"},
  };
  for (const Case& c : cases) {
    auto got = FormatCommand(c.cmd);
    ASSERT_FALSE(got.ok()) << c.cause;
    EXPECT_TRUE(got.error().Is(ErrInvalidArgValue)) << got.error().Text();
    // Just the two ends are compared, because the middle holds the type and ID, which differ from
    // case to case.
    EXPECT_TRUE(got.error().Text().starts_with("validation failed for command "));
    EXPECT_TRUE(got.error().Text().ends_with("invalid argument value: " + c.cause)) << got.error().Text();
  }
}

TEST_F(FormatErrors, PasswordsAreMaskedInLogs) {
  Command cmd = Cmd("DATA UPDATE USERINFO", {{"PIN", "7"}, {"Name", "Ann"}, {"Passwd", "s3cr3t"}});
  ASSERT_TRUE(FormatCommand(cmd).ok());
  // DATA UPDATE USERINFO requires Name, so removing it sends the same password through the failing
  // path after the succeeding one.
  cmd.Args.erase("Name");
  ASSERT_FALSE(FormatCommand(cmd).ok());
  const std::string logged = defaultLog->AllText();
  EXPECT_EQ(logged.find("s3cr3t"), std::string::npos) << logged;
  // Without this check the test would also pass if nothing had been logged, since the search for
  // s3cr3t would then find nothing either.
  EXPECT_NE(logged.find("Final formatted command content"), std::string::npos);
  EXPECT_NE(logged.find("Passwd=***"), std::string::npos) << logged;
}

// PutFile without arguments passes validation, so the call returns a line and the warning comes on
// top of that success, not in place of it.
TEST_F(FormatErrors, GetFileAndPutFileWarn) {
  ASSERT_TRUE(FormatCommand(Cmd("PutFile")).ok());
  EXPECT_TRUE(
      defaultLog->Has(platform::log::Level::kWarn,
                      "GetFile/PutFile should be formatted by specific helpers, not default FormatCommand logic."));
}

}  // namespace
}  // namespace protocol
