/*
 * Checks how fieldsToAttLog and fieldsToOpLog turn fields that are already split into typed
 * records. Both treat faults in two grades: too few fields or an unreadable time fail the record,
 * while an unreadable number becomes zero and leaves a warning in codecLog. An ATTLOG time arrives
 * as two fields, date and time of day, but an OPLOG time is one field with a space inside, so the
 * tests build their inputs differently.
 */
#include "protocol/line_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "platform/base/time.h"

namespace protocol {
namespace {

using Fields = std::vector<std::string_view>;

class LineRecordsTest : public testing::CodecLogTest {};

TEST_F(LineRecordsTest, AttLogReadsEveryPosition) {
  // Neighbouring numbers differ (15, 7, 8, 9), so a shifted index shows up. The twelfth field lies
  // past the last position read and is ignored without a log entry.
  auto r = fieldsToAttLog(Fields{"42", "2024-01-05", "08:30:15", "1", "15", "7", "8", "9", "1", "36.5", "-97.7", "x"});
  ASSERT_TRUE(r.ok()) << r.error().Text();
  const model::AttendanceRecord& a = r.value();
  EXPECT_EQ(a.PIN, "42");
  // The input names no zone; its clock time comes out unchanged and marked as UTC.
  EXPECT_EQ(platform::FormatRFC3339(a.DateTime), "2024-01-05T08:30:15Z");
  EXPECT_EQ(a.Status, 1);
  EXPECT_EQ(a.Verify, 15);
  EXPECT_EQ(a.Workcode, 7);
  EXPECT_EQ(a.Reserved1, 8);
  EXPECT_EQ(a.Reserved2, 9);
  EXPECT_TRUE(a.MaskFlag);
  EXPECT_DOUBLE_EQ(a.Temperature, 36.5);
  EXPECT_DOUBLE_EQ(a.ConvTemperature, -97.7);
  EXPECT_TRUE(codecLog->Entries().empty());
}

TEST_F(LineRecordsTest, AttLogOptionalFieldsDefault) {
  // Five fields are the minimum; the positions after them keep zero or false.
  auto r = fieldsToAttLog(Fields{"1", "2024-01-05", "08:30:00", "0", "1"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().Workcode, 0);
  EXPECT_FALSE(r.value().MaskFlag);
  EXPECT_EQ(r.value().Temperature, 0.0);
}

TEST_F(LineRecordsTest, MaskFlagIsExactlyOne) {
  // The flag is compared as text: "01" would equal 1 as a number but does not set it.
  for (std::string_view flag : {"0", "01", "true", "11"}) {
    auto r = fieldsToAttLog(Fields{"1", "2024-01-05", "08:30:00", "0", "1", "0", "0", "0", flag});
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().MaskFlag) << flag;
  }
}

struct BadNumber {
  // Holds views, so the text behind them must outlive the row.
  Fields fields;
  std::string field;
  std::string value;
  std::string message;
};

TEST_F(LineRecordsTest, BadNumbersBecomeZeroWithAWarning) {
  // Twenty nines exceed even the unsigned 64-bit maximum of 18446744073709551615, so the text is
  // all digits and still fails as an integer. The string is declared before the table, whose row
  // keeps a view of it.
  const std::string nines(20, '9');
  // "1e3" is refused because an integer field takes no exponent. "1e999" is well formed but beyond
  // the range of a double, and must end as 0.0 rather than infinity.
  const BadNumber cases[] = {
      {{"1", "2024-01-05", "08:30:00", "x", "1"}, "Status", "x", "Failed to parse ATTLOG field, using 0"},
      {{"1", "2024-01-05", "08:30:00", nines, "1"}, "Status", nines, "Failed to parse ATTLOG field, using 0"},
      {{"1", "2024-01-05", "08:30:00", "0", "1", "w"}, "Workcode", "w", "Failed to parse ATTLOG field, using 0"},
      {{"1", "2024-01-05", "08:30:00", "0", "1", "0", "0", "1e3"},
       "Reserved2",
       "1e3",
       "Failed to parse ATTLOG field, using 0"},
      {{"1", "2024-01-05", "08:30:00", "0", "1", "0", "0", "0", "0", "hot"},
       "Temperature",
       "hot",
       "Failed to parse ATTLOG field, using 0.0"},
      {{"1", "2024-01-05", "08:30:00", "0", "1", "0", "0", "0", "0", "0", "1e999"},
       "ConvTemperature",
       "1e999",
       "Failed to parse ATTLOG field, using 0.0"},
  };
  for (const BadNumber& c : cases) {
    // Without this, warnings of earlier rows would add to the count of one expected below.
    codecLog->Clear();
    auto r = fieldsToAttLog(c.fields);
    ASSERT_TRUE(r.ok()) << c.field;
    const model::AttendanceRecord& a = r.value();
    // One check serves all the rows because the fields it names are bad, "0" or absent in each;
    // Verify is left out since the rows set it to 1.
    EXPECT_TRUE(a.Status == 0 && a.Workcode == 0 && a.Reserved2 == 0 && a.Temperature == 0.0 &&
                a.ConvTemperature == 0.0)
        << c.field;
    auto warned = codecLog->WithMessage(c.message);
    ASSERT_EQ(warned.size(), 1u) << c.field;
    EXPECT_EQ(warned[0].level, platform::log::Level::kWarn);
    EXPECT_EQ(warned[0].Field("field"), c.field);
    EXPECT_EQ(warned[0].Field("value"), c.value);
    EXPECT_TRUE(warned[0].HasField("error"));
  }
}

TEST_F(LineRecordsTest, AttLogErrors) {
  auto few = fieldsToAttLog(Fields{"1", "2024-01-05", "08:30:00", "0"});
  ASSERT_FALSE(few.ok());
  EXPECT_EQ(few.error().Text(), "expected at least 5 whitespace-separated fields for ATTLOG, got 4");

  // Month 13 makes the time unreadable. The error quotes the two fields joined by a space, as they
  // were put together for parsing.
  auto badTime = fieldsToAttLog(Fields{"1", "2024-13-05", "08:30:00", "0", "1"});
  ASSERT_FALSE(badTime.ok());
  EXPECT_TRUE(badTime.error().Text().starts_with("failed to parse attlog time '2024-13-05 08:30:00': "))
      << badTime.error().Text();
  EXPECT_TRUE(badTime.error().Unwrap()) << "the time error is wrapped";
}

TEST_F(LineRecordsTest, OpLogReadsSevenFields) {
  // The time is a single field here, which makes seven the minimum; the eighth is ignored.
  auto r = fieldsToOpLog(Fields{"4", "14", "2024-01-05 08:31:00", "1", "2", "3", "5", "ignored"});
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r.value().Type, 4);
  EXPECT_EQ(r.value().Who, 14);
  EXPECT_EQ(platform::FormatRFC3339(r.value().Time), "2024-01-05T08:31:00Z");
  EXPECT_EQ(r.value().Value1, 1);
  EXPECT_EQ(r.value().Value2, 2);
  EXPECT_EQ(r.value().Value3, 3);
  EXPECT_EQ(r.value().Reserved, 5);
}

TEST_F(LineRecordsTest, TimesTakeAOneDigitHour) {
  struct Case {
    const char* text;
    const char* want;  // RFC 3339, or empty when refused
  };
  // Only the hour may have one digit: "8:31:00" is read as 08:31:00, while a short month, day,
  // minute or second is refused, as is an hour of no digits or three.
  for (const Case& c : {Case{"2024-01-05 8:31:00", "2024-01-05T08:31:00Z"}, Case{"2024-01-05 08:31:00", "2024-01-05T08:31:00Z"},
                        Case{"2024-01-05 0:00:07", "2024-01-05T00:00:07Z"}, Case{"2024-1-05 8:31:00", ""},
                        Case{"2024-01-5 8:31:00", ""}, Case{"2024-01-05 8:1:00", ""}, Case{"2024-01-05 8:31:0", ""},
                        Case{"2024-01-05 :31:00", ""}, Case{"2024-01-05 123:31:00", ""}}) {
    SCOPED_TRACE(c.text);
    auto op = fieldsToOpLog(Fields{"4", "14", c.text, "0", "0", "0", "0"});
    const std::string_view text(c.text);
    // Cuts the same text into the two fields ATTLOG expects, so both readers are held to one time
    // format.
    const size_t space = text.find(' ');
    auto att = fieldsToAttLog(Fields{"1", text.substr(0, space), text.substr(space + 1), "0", "1"});
    if (*c.want == '\0') {
      ASSERT_FALSE(op.ok());
      EXPECT_EQ(op.error().Text().find("failed to parse opTime '" + std::string(c.text) + "': "), 0u) << op.error().Text();
      EXPECT_FALSE(att.ok());
      // A failed result has no record to look at, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(op.ok()) << op.error().Text();
    EXPECT_EQ(platform::FormatRFC3339(op.value().Time), c.want);
    ASSERT_TRUE(att.ok()) << att.error().Text();
    EXPECT_EQ(platform::FormatRFC3339(att.value().DateTime), c.want);
  }
}

TEST_F(LineRecordsTest, OpLogFieldsAreNotTrimmed) {
  // A leading space makes " 14" unreadable as a number: Who becomes 0 with a warning that quotes
  // the space, and the record still succeeds.
  auto r = fieldsToOpLog(Fields{"4", " 14", "2024-01-05 08:31:00", "0", "0", "0", "0"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().Who, 0);
  auto warned = codecLog->WithMessage("Failed to parse OPLOG field, using 0");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].Field("field"), "Who");
  EXPECT_EQ(warned[0].Field("value"), " 14");
}

TEST_F(LineRecordsTest, OpLogErrors) {
  auto few = fieldsToOpLog(Fields{"4", "14", "2024-01-05 08:31:00"});
  ASSERT_FALSE(few.ok());
  EXPECT_EQ(few.error().Text(), "expected at least 7 tab-separated fields for OPLOG, got 3");
  auto badTime = fieldsToOpLog(Fields{"4", "14", "yesterday", "0", "0", "0", "0"});
  ASSERT_FALSE(badTime.ok());
  EXPECT_TRUE(badTime.error().Text().starts_with("failed to parse opTime 'yesterday': ")) << badTime.error().Text();
}

}  // namespace
}  // namespace protocol
