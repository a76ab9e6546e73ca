/*
 * Checks how body text is sorted line by line into typed items. dispatchingParser takes one line,
 * picks a rule by its shape or leading keyword, and returns an item, a typed error or nothing;
 * Kind condenses that to a string for the rule table. ParsePayload handles a whole body: a bad
 * line becomes an item in its place, a skipped line leaves none, and an overlong line ends the
 * reading. Further tests cover the fallback from tab to space separators, password masking in the
 * log, and how long records and raw lines stay valid.
 */
#include "protocol/dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "platform/base/time.h"
#include "protocol/typed_error.h"
#include "system_options.h"

namespace protocol {
namespace {

using model::ParsedItem;
namespace dt = model::datatype;

class DispatcherTest : public testing::CodecLogTest {};

// The DataType the dispatcher gives a line, or "error: <text>" / "none".
std::string Kind(std::string_view line) {
  auto r = dispatchingParser(line);
  if (!r.ok()) {
    // EXPECT lets the function go on, so the caller still gets the error text to compare even when
    // the error has the wrong type.
    EXPECT_NE(r.error().As<TypedError>(), nullptr) << "dispatcher errors are typed: " << r.error().Text();
    return "error: " + r.error().Text();
  }
  // Success with a null item means the line was skipped on purpose, as with a blank line or the
  // ~DeviceName one.
  if (!r.value()) return "none";
  return std::string(r.value()->DataType);
}

// Kept in the unnamed namespace, as is the differently shaped RuleCase of the format tests;
// without that, linking both into one program would break the one-definition rule.
struct RuleCase {
  const char* name;
  std::string line;
  std::string want;
};

class DispatchRules : public DispatcherTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(DispatchRules, DecidesByTheFirstRuleThatApplies) { EXPECT_EQ(Kind(GetParam().line), GetParam().want); }

// The first rule that claims a line decides, even if reading the line then fails. The
// attLogPinNamedUser line is shaped like an attendance record, but its USER keyword claims it and
// the result is a userinfo error. Attendance fields count date and time separately: PIN, date,
// time and one status make 4, one short of the 5 required. With a fifth field the line reaches the
// date check, where 30 February fails. OPLOG is claimed with a single value after the keyword, so
// OPLOG 4 5 falls through to the unknown-format error.
INSTANTIATE_TEST_SUITE_P(
    Lines, DispatchRules,
    ::testing::Values(
        RuleCase{"empty", "   ", "none"}, RuleCase{"deviceNameAnomaly", "~DeviceName=SpeedFace-V5L", "none"},
        RuleCase{"reply", "ID=5&Return=0&CMD=REBOOT", "command_reply"},
        RuleCase{"replyWithoutAmpersandIsNothing", "ID=5",
                 "error: PARSE_ERROR: line does not match any known protocol format: ID=5"},
        RuleCase{"badReply", "ID=5&Return=abc",
                 "error: PARSE_ERROR: parsing command reply: invalid 'Return' code 'abc' in command reply: parsing "
                 "\"abc\": invalid syntax"},
        RuleCase{"replyWithMalformedPair", "ID=&Return=0&X",
                 "error: PARSE_ERROR: parsing command reply: failed to parse command "
                 "reply key-values: PARSE_ERROR: invalid key-value pair format: X"},
        RuleCase{"command", "C:12:REBOOT", "command"},
        RuleCase{
            "commandWithoutId", "C:REBOOT",
            "error: PARSE_ERROR: parsing command from server: invalid command format (missing ID or command part): "
            "C:REBOOT"},
        RuleCase{"opLog", "OPLOG 4\t14\t2024-01-05 08:31:00\t0\t0\t0\t0", "oplog"},
        RuleCase{"opLogOneDigitHour", "OPLOG 4\t14\t2024-01-05 8:31:00\t0\t0\t0\t0", "oplog"},
        RuleCase{"secretInUnknownLine", "FP PIN=7 Passwd=topsecret1",
                 "error: PARSE_ERROR: line does not match any known protocol format: FP PIN=7 Passwd=***"},
        RuleCase{"opLogTooFew", "OPLOG 4\t14\t2024-01-05 08:31:00",
                 "error: PARSE_ERROR: parsing OPLOG fields: expected at least 7 tab-separated fields for OPLOG, got 3"},
        RuleCase{"opLogWithoutTab", "OPLOG 4",
                 "error: PARSE_ERROR: parsing OPLOG fields: expected at least 7 tab-separated fields for OPLOG, got 2"},
        RuleCase{"opLogOtherHeadFallsThrough", "OPLOG 4 5\t14\t2024-01-05 08:31:00\t0\t0\t0\t0",
                 "error: PARSE_ERROR: line does not match any known protocol format: OPLOG 4 5\t14\t2024-01-05 "
                 "08:31:00\t0\t0\t0\t0"},
        RuleCase{"userSpace", "USER PIN=7\tName=Ann Lee", "userinfo"},
        RuleCase{"userTab", "USER\tPIN=7\tName=Ann Lee", "userinfo"},
        RuleCase{"userMissingPin", "USER\tName=Ann",
                 "error: PARSE_ERROR: parsing userinfo data: missing required field 'PIN' for USER"},
        RuleCase{"userFailsBothReadings", "USER\tName",
                 "error: PARSE_ERROR: parsing userinfo data: PARSE_ERROR: invalid key-value pair format: Name"},
        RuleCase{"fp", "FP\tPIN=7\tFID=0\tTMP=abc", "fingertmp"},
        RuleCase{"fingerTmp", "FINGERTMP\tPIN=7\tFID=0\tTMP=abc", "fingertmp"},
        RuleCase{"fpNeedsATab", "FP PIN=7\tFID=0\tTMP=abc",
                 "error: PARSE_ERROR: line does not match any known protocol format: FP PIN=7\tFID=0\tTMP=abc"},
        RuleCase{"face", "FACE\tPIN=7\tTMP=abc", "face"},
        RuleCase{"userPic", "USERPIC\tPIN=7\tContent=QUJD", "userpic"},
        RuleCase{"attPhoto", "ATTPHOTO\tPIN=7\tContent=QUJD", "attphoto"},
        RuleCase{
            "attPhotoMissingContent", "ATTPHOTO\tPIN=7",
            "error: PARSE_ERROR: parsing attphoto data: PARSE_ERROR: missing required field 'PIN' or 'Content' for "
            "ATTPHOTO (Base64)"},
        RuleCase{"bioData", "BIODATA\tPin=7\tTmp=AA==", "biodata"},
        RuleCase{"bioPhoto", "BIOPHOTO\tPIN=7\tContent=QUJD", "biophoto"},
        RuleCase{"errorLog", "ERRORLOG\tErrCode=1", "errorlog"}, RuleCase{"idCard", "IDCARD\tPIN=7", "idcard"},
        RuleCase{"keywordsAreCaseSensitive", "user\tPIN=7",
                 "error: PARSE_ERROR: line does not match any known protocol format: user\tPIN=7"},
        RuleCase{"option", "Delay=30", "init_option"},
        RuleCase{"optionWithSpaceIsNot", "Delay=30 s",
                 "error: PARSE_ERROR: line does not match any known protocol format: Delay=30 s"},
        RuleCase{"optionWithEmptyKeyFails", "=30",
                 "error: PARSE_ERROR: line does not match any known protocol format: =30"},
        RuleCase{"attLog", "1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0", "attlog"},
        RuleCase{"attLogNothingAfterSeconds", "1\t2024-01-05 08:30:00",
                 "error: PARSE_ERROR: line does not match any known protocol format: 1\t2024-01-05 08:30:00"},
        RuleCase{
            "attLogTooFewFields", "1\t2024-01-05 08:30:00\t0",
            "error: PARSE_ERROR: parsing fields for potential ATTLOG: PARSE_ERROR: expected at least 5 fields, got 4 "
            "in line: '1\t2024-01-05 08:30:00\t0'"},
        RuleCase{"attLogBadTime", "1\t2024-02-30 08:30:00\t0\t1",
                 "error: PARSE_ERROR: converting fields to AttLog: failed to parse attlog time '2024-02-30 08:30:00': "
                 "parsing time \"2024-02-30 08:30:00\": day out of range"},
        RuleCase{"attLogPinNamedUser", "USER\t2024-01-05 08:30:00\t0\t1",
                 "error: PARSE_ERROR: parsing userinfo data: PARSE_ERROR: invalid key-value pair format: 2024-01-05 "
                 "08:30:00"},
        RuleCase{"garbage", "garbage", "error: PARSE_ERROR: line does not match any known protocol format: garbage"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DispatcherTest, MixedBodyKeepsGoodLinesAroundABadOne) {
  const std::string body =
      "1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\n"
      "garbage\n"
      "OPLOG 4\t14\t2024-01-05 08:31:00\t0\t0\t0\t0\n";
  PayloadResult r = ParsePayload(body, SystemOptions());
  ASSERT_EQ(r.items.size(), 3u);

  EXPECT_EQ(r.items[0].DataType, dt::kAttLog);
  const auto* punch = r.items[0].As<model::AttendanceRecord>();
  ASSERT_NE(punch, nullptr);
  EXPECT_EQ(punch->PIN, "1");
  EXPECT_EQ(punch->Status, 0);
  EXPECT_EQ(punch->Verify, 1);
  // With these options the time in the line is taken as UTC: 08:30:00 comes out as 08:30:00Z with
  // no shift.
  EXPECT_EQ(platform::FormatRFC3339(punch->DateTime), "2024-01-05T08:30:00Z");
  EXPECT_EQ(r.items[0].RawLine, "1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0");

  EXPECT_EQ(r.items[1].DataType, dt::kUnknown);
  ASSERT_NE(r.items[1].ErrorData(), nullptr);
  EXPECT_EQ(r.items[1].ErrorData()->Text(),
            "line 2: PARSE_ERROR: line does not match any known protocol format: garbage");
  EXPECT_TRUE(r.items[1].RawLine.empty());

  EXPECT_EQ(r.items[2].DataType, dt::kOpLog);
  const auto* op = r.items[2].As<model::OperationLog>();
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->Type, 4);
  EXPECT_EQ(op->Who, 14);

  EXPECT_EQ(r.err.Text(), "line 2: PARSE_ERROR: line does not match any known protocol format: garbage");
  EXPECT_EQ(codecLog->Count("Error occurred during payload parsing"), 1u);
  auto finished = codecLog->WithMessage("Payload parsing finished");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].Field("total_items_returned"), "3");
}

// Empty fields are dropped before positions are assigned. After PIN, date, time, status 0 and
// verify 1, the line has three empty fields and a last 1; with the empty ones gone, that 1 comes
// right after the verify code and lands in Workcode, and MaskFlag stays false.
TEST_F(DispatcherTest, EmptyAttLogFieldsVanishAndLaterOnesShift) {
  PayloadResult r = ParsePayload("1\t2024-01-05 08:30:00\t0\t1\t\t\t\t1\n", SystemOptions());
  ASSERT_EQ(r.items.size(), 1u);
  const auto* punch = r.items[0].As<model::AttendanceRecord>();
  ASSERT_NE(punch, nullptr);
  EXPECT_EQ(punch->Workcode, 1);
  EXPECT_FALSE(punch->MaskFlag);
}

TEST_F(DispatcherTest, TabAndSpaceUserLinesGiveTheSameUser) {
  PayloadResult r = ParsePayload("USER PIN=7\tName=Ann Lee\nUSER\tPIN=7\tName=Ann Lee\n", SystemOptions());
  ASSERT_EQ(r.items.size(), 2u);
  for (const ParsedItem& item : r.items) {
    const auto* user = item.As<model::User>();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->PIN, "7");
    EXPECT_EQ(user->Name, "Ann Lee");
  }
  // Only the separator after the keyword differs between the two lines; the pairs are split by
  // tabs in both, so neither needs the space fallback.
  EXPECT_TRUE(
      codecLog->WithMessage("Parsed USER line using space separator fallback (non-standard device format)").empty());
}

TEST_F(DispatcherTest, TheTabReadingWinsWhenItSucceeds) {
  // The single tab gives two valid pairs, PIN=7 and Name=Ann Lee Card=1. Since that reading
  // succeeds, the spaces are not tried as separators and Card=1 stays part of the name.
  auto r = dispatchingParser("USER PIN=7\tName=Ann Lee Card=1");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value()->As<model::User>()->PIN, "7");
  EXPECT_EQ(r.value()->As<model::User>()->Name, "Ann Lee Card=1");
}

// A PIN holds no space, so a space-separated line is never one pair whose PIN carries the
// others (a password among them): the tab reading fails and the space reading is used.
TEST_F(DispatcherTest, APinNeverCarriesTheOtherPairsOfASpaceSeparatedLine) {
  auto r = dispatchingParser("USER PIN=7 Passwd=topsecret12 Name=Ann");
  ASSERT_TRUE(r.ok()) << r.error().Text();
  const auto* user = r.value()->As<model::User>();
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->PIN, "7");
  EXPECT_EQ(user->Password, "topsecret12");
  EXPECT_EQ(user->Name, "Ann");
}

// Each line is built so that the tab reading fails. In most keywords' cases a space-separated run
// follows PIN=7, which would put spaces into the PIN. In the ERRORLOG and IDCARD lines the tab
// sits inside a value, so splitting there leaves a lone y without an equals sign. Reading by
// spaces then succeeds and is reported once as a warning.
TEST_F(DispatcherTest, SpaceFallbackIsUsedAndReported) {
  struct Case {
    // The name is the one used in the warning, which need not be the line's keyword: FINGERTMP is
    // reported as FP.
    std::string line, name;
  };
  const Case cases[] = {
      {"USER PIN=7 Name=Ann Card=1", "USER"},
      {"FP\tPIN=7 FID=0 TMP=abc", "FP"},
      {"FINGERTMP\tPIN=7 TMP=abc", "FP"},
      {"FACE\tPIN=7 TMP=abc", "FACE"},
      {"USERPIC\tPIN=7 Content=QUJD", "USERPIC"},
      {"ATTPHOTO\tPIN=7 Content=QUJD", "ATTPHOTO"},
      {"BIODATA\tPin=7 Tmp=AA==", "BIODATA"},
      {"BIOPHOTO\tPIN=7 Content=QUJD", "BIOPHOTO"},
      {"ERRORLOG\tErrCode=1 ErrMsg=x\ty", "ERRORLOG"},
      {"IDCARD\tPIN=7 Name=x\ty", "IDCARD"},
  };
  for (const Case& c : cases) {
    // Entries pile up across the loop, and the FP message occurs for two cases, so without this
    // the second would count two warnings.
    codecLog->Clear();
    auto r = dispatchingParser(c.line);
    ASSERT_TRUE(r.ok()) << c.line << ": " << r.error().Text();
    auto warned =
        codecLog->WithMessage("Parsed " + c.name + " line using space separator fallback (non-standard device format)");
    ASSERT_EQ(warned.size(), 1u) << c.line;
    EXPECT_EQ(warned[0].level, platform::log::Level::kWarn);
    EXPECT_EQ(warned[0].Field("raw_line"), c.line);
  }
}

TEST_F(DispatcherTest, PasswordsNeverReachTheLog) {
  // The first line is read with the space fallback (logged as a warning), the second fails
  // (its raw line is logged at debug level).
  PayloadResult r =
      ParsePayload("USER PIN=7 Passwd=s3cr3t Name=Ann\nUSER\tPasswd=hunter2\tName\n", SystemOptions());
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[1].DataType, dt::kUnknown);
  ASSERT_NE(r.items[0].As<model::User>(), nullptr);
  // Masking applies to the log text alone; the record must keep the real password.
  EXPECT_EQ(r.items[0].As<model::User>()->Password, "s3cr3t");
  const std::string logged = codecLog->AllText();
  EXPECT_EQ(logged.find("s3cr3t"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("hunter2"), std::string::npos) << logged;
  // Shows that the lines were logged in masked form, so the two searches above did not succeed
  // merely because nothing was written.
  EXPECT_NE(logged.find("Passwd=***"), std::string::npos) << logged;
}

TEST_F(DispatcherTest, ItemsCarryTheirRecordsAndViews) {
  const std::string body =
      "ID=12&Return=-1&CMD=DATA&PIN=7\n"
      "C:12:DATA UPDATE USERINFO PIN=7\tName=Ann\n"
      "Delay=30\n"
      "~DeviceName=X\n"
      "\n";
  PayloadResult r = ParsePayload(body, SystemOptions());
  ASSERT_FALSE(r.err) << r.err.Text();
  // Five lines give three items, because the ~DeviceName line and the blank line are skipped
  // without an item or an error.
  ASSERT_EQ(r.items.size(), 3u);

  const auto* reply = r.items[0].As<model::CommandResponse>();
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->ID, "12");
  EXPECT_EQ(reply->Return, -1);
  EXPECT_EQ(reply->Type, "DATA");
  EXPECT_EQ(reply->Params, (model::TextMap{{"PIN", "7"}}));

  const auto* cmd = r.items[1].As<model::Command>();
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->Type, "DATA UPDATE USERINFO");
  EXPECT_EQ(cmd->Args, (model::TextMap{{"PIN", "7"}, {"Name", "Ann"}}));

  const auto* option = r.items[2].As<model::TextMap>();
  ASSERT_NE(option, nullptr);
  EXPECT_EQ(*option, (model::TextMap{{"Delay", "30"}}));
  EXPECT_EQ(r.items[2].RawLine, "Delay=30");
  // Comparing addresses shows that RawLine is a view into the body, not a copy, so it may be read
  // only while the body is alive and unchanged.
  EXPECT_EQ(r.items[2].RawLine.data(), body.data() + body.find("Delay"));
}

// Records are owned by the result: they outlive the body and a move of the result, from
// the first small block of records to the large ones of a long body, long PINs included.
TEST_F(DispatcherTest, RecordsOutliveTheBody) {
  constexpr int kLines = 60000;
  // Forty characters exceed the inline buffer of the common std::string implementations, so this
  // PIN needs storage of its own, unlike the short ones.
  const std::string longPin(40, '7');
  PayloadResult kept;
  {
    // Both body and r are destroyed at the end of this block, so a record still pointing into
    // either would show up in the checks after it. Those checks leave RawLine alone, since it
    // views the body.
    std::string body;
    for (int i = 0; i < kLines; ++i) body += std::to_string(i) + "\t2024-01-05 08:30:00\t0\t1\n";
    body += longPin + "\t2024-01-05 08:30:00\t0\t1\n";
    PayloadResult r = ParsePayload(body, SystemOptions());
    ASSERT_EQ(r.items.size(), static_cast<size_t>(kLines + 1));
    kept = std::move(r);
  }
  ASSERT_NE(kept.items.front().As<model::AttendanceRecord>(), nullptr);
  EXPECT_EQ(kept.items.front().As<model::AttendanceRecord>()->PIN, "0");
  EXPECT_EQ(kept.items[kLines - 1].As<model::AttendanceRecord>()->PIN, std::to_string(kLines - 1));
  EXPECT_EQ(kept.items.back().As<model::AttendanceRecord>()->PIN, longPin);
}

// A line parsed on its own owns its record.
TEST_F(DispatcherTest, ALineParsedOnItsOwnOwnsItsRecord) {
  std::shared_ptr<model::AttendanceRecord> rec;
  {
    // The line is a temporary that dies at the end of this statement, and r dies with the block,
    // so rec alone keeps the record alive for the last check.
    auto r = dispatchingParser(std::string(30, '9') + "\t2024-01-05 08:30:00\t0\t1");
    ASSERT_TRUE(r.ok());
    rec = std::get<std::shared_ptr<model::AttendanceRecord>>(r.value()->Data);
  }
  EXPECT_EQ(rec->PIN, std::string(30, '9'));
}

// The 70000-character line ends the reading: Delay=30 before it is kept, Delay=31 after it is not
// reached, and the long line itself gets no item, hence one item in all. The error stands only in
// r.err and has no line number in front.
TEST_F(DispatcherTest, ATooLongLineEndsTheBodyWithAScannerError) {
  const std::string body = "Delay=30\n" + std::string(70000, 'x') + "\nDelay=31\n";
  PayloadResult r = ParsePayload(body, SystemOptions());
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.err.Text(), "PARSE_ERROR: scanner error: bufio.Scanner: token too long");
}

TEST_F(DispatcherTest, HostileLinesAreRejectedQuickly) {
  // Long lines of almost-matching shapes: every rule must stay linear in the line.
  const std::string tabs(65000, '\t');
  const std::string eqs(65000, '=');
  const std::string spaces = "USER " + std::string(65000, ' ');
  const std::string amps = "ID=" + std::string(65000, '&');
  const std::string body = "x" + tabs + "\n" + eqs + "\n" + spaces + "\n" + amps + "\n";
  std::string big;
  // Fifty rounds of four lines, each about 65000 characters, make some 13 million characters. A
  // rule that rescanned the rest of the line from each position would need about two billion steps
  // for a single line. The lines stay short enough for the scanner, and each yields one item,
  // which gives the 200 expected below.
  for (int i = 0; i < 50; ++i) big += body;
  PayloadResult r = ParsePayload(big, SystemOptions());
  EXPECT_EQ(r.items.size(), 200u);
}

}  // namespace
}  // namespace protocol
