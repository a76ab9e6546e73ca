/*
 * Pins how instants are built, compared, written and read back, and how the clocks supply them. A
 * Time holds seconds, nanoseconds and a display offset; the offset shifts what the writers print
 * but takes no part in comparison. The parsers return a Result, so failures are checked through
 * their error texts. Most cases derive from one reference instant, which makes the expected values
 * easy to work out by hand.
 */
#include "platform/base/time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// The reference instant. Other expectations are written as differences from it, so changing it
// means changing the texts below as well.
constexpr int64_t k20250301_101500 = 1740824100;  // 2025-03-01T10:15:00Z

struct RFC3339Case {
  Time time;
  const char* text;
};

class RFC3339Writing : public testing::TestWithParam<RFC3339Case> {};

TEST_P(RFC3339Writing, MatchesTheConventionalForm) {
  EXPECT_EQ(FormatRFC3339(GetParam().time), GetParam().text);
}

// The fraction loses its trailing zeros and vanishes when it is zero: 120000000 ns is written as
// .12 and 1 ns as .000000001. A zero offset is written as Z. For the other offsets the clock
// reading is shifted first, so 10:15 UTC at +05:45 reads 16:00.
INSTANTIATE_TEST_SUITE_P(
    Cases, RFC3339Writing,
    testing::Values(
        RFC3339Case{Time{}, "0001-01-01T00:00:00Z"},
        RFC3339Case{Time::FromUnix(0), "1970-01-01T00:00:00Z"},
        RFC3339Case{Time::FromUnix(-1), "1969-12-31T23:59:59Z"},
        RFC3339Case{Time::FromUnix(k20250301_101500), "2025-03-01T10:15:00Z"},
        RFC3339Case{Time::FromUnix(k20250301_101500, 500000000), "2025-03-01T10:15:00.5Z"},
        RFC3339Case{Time::FromUnix(k20250301_101500, 120000000), "2025-03-01T10:15:00.12Z"},
        RFC3339Case{Time::FromUnix(k20250301_101500, 123456789), "2025-03-01T10:15:00.123456789Z"},
        RFC3339Case{Time::FromUnix(k20250301_101500, 1), "2025-03-01T10:15:00.000000001Z"},
        RFC3339Case{Time::FromUnix(k20250301_101500, 0, 3600), "2025-03-01T11:15:00+01:00"},
        RFC3339Case{Time::FromUnix(k20250301_101500, 0, 5 * 3600 + 45 * 60), "2025-03-01T16:00:00+05:45"},
        // A negative offset moves the reading into the previous day.
        RFC3339Case{Time::FromUnix(1740794400, 0, -5 * 3600), "2025-02-28T21:00:00-05:00"},
        RFC3339Case{Time::FromUnix(1740794400, 250000000, -(3 * 3600 + 30 * 60)), "2025-02-28T22:30:00.25-03:30"},
        RFC3339Case{Time::FromUnix(951825600), "2000-02-29T12:00:00Z"}));

TEST(Time, ZeroTimeIsTheZeroInstant) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_FALSE(Time::FromUnix(0).IsZero());
  // The offset does not matter here: the zero instant shown at +01:00 is still zero.
  EXPECT_TRUE(Time::FromUnix(Time::kZeroUnix, 0, 3600).IsZero());
}

TEST(Time, SecondsFormDropsTheFraction) {
  // The fraction is cut off, not rounded: even 999999999 ns leaves the seconds at 00.
  EXPECT_EQ(FormatRFC3339Seconds(Time::FromUnix(k20250301_101500, 999999999, 3600)), "2025-03-01T11:15:00+01:00");
}

// Nanoseconds outside 0 to 999999999 carry into the seconds, so the fraction is never negative.
// Ten seconds minus 1 ns becomes 9 s and 999999999 ns, and 1 s plus 2500000000 ns has 3 as its
// seconds. Before 1970 this means sec is rounded down: -1 ns is second -1 plus 999999999 ns.
TEST(Time, FromUnixNormalisesNanoseconds) {
  Time t = Time::FromUnix(10, -1);
  EXPECT_EQ(t.sec, 9);
  EXPECT_EQ(t.nsec, 999999999);
  EXPECT_EQ(Time::FromUnixNano(-1).sec, -1);
  EXPECT_EQ(Time::FromUnixNano(-1).nsec, 999999999);
  EXPECT_EQ(Time::FromUnix(1, 2500000000).sec, 3);
}

// The two times carry different offsets, +01:00 and UTC, so the difference and the order come out
// right only if the offset is left out of both.
TEST(Time, ArithmeticAndOrderingIgnoreTheDisplayOffset) {
  Time a = Time::FromUnix(k20250301_101500, 0, 3600);
  Time b = a.Add(std::chrono::milliseconds(1500)).UTC();
  EXPECT_EQ(b.Sub(a), std::chrono::milliseconds(1500));
  EXPECT_EQ(a.Sub(b), std::chrono::milliseconds(-1500));
  EXPECT_LT(a, b);
  EXPECT_EQ(a, a.UTC());
  EXPECT_EQ(b.nsec, 500000000);
}

TEST(Time, CivilFields) {
  // At -11:00 the reading 10:15 on 1 March becomes 23:15 on 28 February, so day, month and weekday
  // must all come from the shifted time.
  CivilTime c = ToCivil(Time::FromUnix(k20250301_101500, 7, -11 * 3600));
  EXPECT_EQ(c.year, 2025);
  EXPECT_EQ(c.month, 2);
  EXPECT_EQ(c.day, 28);
  EXPECT_EQ(c.hour, 23);
  EXPECT_EQ(c.minute, 15);
  EXPECT_EQ(c.nsec, 7);
  // Weekdays count from Sunday as 0, which makes Friday 5 and Wednesday 3.
  EXPECT_EQ(c.weekday, 5);  // Friday
  EXPECT_EQ(ToCivil(Time::FromUnix(-1)).weekday, 3);  // Wednesday
  EXPECT_EQ(UnixFromCivil(2025, 3, 1, 10, 15, 0), k20250301_101500);
  // Months past 12 roll into the next year: month 14 of 2024 is February 2025.
  EXPECT_EQ(UnixFromCivil(2024, 14, 1, 0, 0, 0), UnixFromCivil(2025, 2, 1, 0, 0, 0));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  // A century year is a leap year only when 400 divides it, so 1900 has 28 days in February and
  // 2000 has 29.
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
  EXPECT_EQ(DaysInMonth(2025, 4), 30);
}

// A good row fills in the instant and perhaps the nanoseconds; a bad row sets ok to false and
// gives the full error text. The defaults let good rows stop early.
struct WallClockCase {
  const char* text;
  bool ok;
  int64_t unix = 0;
  int32_t nsec = 0;
  const char* error = "";
};

class WallClockParsing : public testing::TestWithParam<WallClockCase> {};

TEST_P(WallClockParsing, ReadsTheTerminalForm) {
  const WallClockCase& c = GetParam();
  Result<Time> r = ParseWallClock(c.text);
  // This must be an ASSERT: the branches below read either the value or the error, and a mismatch
  // would reach for the one that is not there.
  ASSERT_EQ(r.ok(), c.ok) << c.text << ": " << r.error().Text();
  if (c.ok) {
    EXPECT_EQ(r->sec, c.unix);
    EXPECT_EQ(r->nsec, c.nsec);
    // The text names no zone, so the reading is taken as UTC.
    EXPECT_EQ(r->offset, 0);
  } else {
    EXPECT_EQ(r.error().Text(), c.error);
  }
}

constexpr const char* kShape = "expected the form YYYY-MM-DD hh:mm:ss";

// The fraction may follow a point or a comma. A text of the right shape with an impossible field
// names that field, while a text of the wrong shape gets the general message. Second 60 is
// refused, so leap seconds cannot be read. The 23:59:59 row adds 13 h 44 min 59 s to 10:15:00.
INSTANTIATE_TEST_SUITE_P(
    Cases, WallClockParsing,
    testing::Values(
        WallClockCase{"2025-03-01 10:15:00", true, k20250301_101500},
        WallClockCase{"2025-03-01 10:15:00.5", true, k20250301_101500, 500000000},
        WallClockCase{"2025-03-01 10:15:00,123456789", true, k20250301_101500, 123456789},
        WallClockCase{"2024-02-29 00:00:00", true, 1709164800},
        WallClockCase{"2000-02-29 12:00:00", true, 951825600},
        WallClockCase{"2025-03-01 23:59:59", true, k20250301_101500 + 13 * 3600 + 44 * 60 + 59},
        WallClockCase{"2023-02-29 00:00:00", false, 0, 0, "parsing time \"2023-02-29 00:00:00\": day out of range"},
        WallClockCase{"1900-02-29 00:00:00", false, 0, 0, "parsing time \"1900-02-29 00:00:00\": day out of range"},
        WallClockCase{"2025-04-31 00:00:00", false, 0, 0, "parsing time \"2025-04-31 00:00:00\": day out of range"},
        WallClockCase{"2025-03-00 00:00:00", false, 0, 0, "parsing time \"2025-03-00 00:00:00\": day out of range"},
        WallClockCase{"2025-13-01 00:00:00", false, 0, 0, "parsing time \"2025-13-01 00:00:00\": month out of range"},
        WallClockCase{"2025-00-01 00:00:00", false, 0, 0, "parsing time \"2025-00-01 00:00:00\": month out of range"},
        WallClockCase{"2025-03-01 24:00:00", false, 0, 0, "parsing time \"2025-03-01 24:00:00\": hour out of range"},
        WallClockCase{"2025-03-01 10:60:00", false, 0, 0, "parsing time \"2025-03-01 10:60:00\": minute out of range"},
        WallClockCase{"2025-03-01 10:15:60", false, 0, 0, "parsing time \"2025-03-01 10:15:60\": second out of range"},
        WallClockCase{"", false, 0, 0, "parsing time \"\": expected the form YYYY-MM-DD hh:mm:ss"},
        WallClockCase{"2025-03-01T10:15:00", false, 0, 0, "parsing time \"2025-03-01T10:15:00\": expected the form YYYY-MM-DD hh:mm:ss"}));

// Each text misses the form in one way, among them a missing zero, missing seconds, a bare point,
// ten fraction digits, a zone or a stray space. Nothing is trimmed or skipped, so callers must
// pass the bare time.
TEST(WallClockParsing, RejectsOtherShapes) {
  for (const char* text : {"2025-3-01 10:15:00", "2025-03-01 10:15", "2025/03/01 10:15:00", "2025-03-01 10:15:00.",
                           "2025-03-01 10:15:00.1234567890", "2025-03-01 10:15:00Z", "2025-03-01 10:15:00 ",
                           " 2025-03-01 10:15:00", "2025-03-01 1a:15:00", "+025-03-01 10:15:00",
                           "2025-03-01 10:15:00.5x"}) {
    Result<Time> r = ParseWallClock(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error().Text().find(kShape), std::string::npos) << r.error().Text();
  }
}

TEST(Time, WallClockRoundTrip) {
  Time t = Time::FromUnix(k20250301_101500);
  EXPECT_EQ(FormatWallClock(t), "2025-03-01 10:15:00");
  EXPECT_EQ(FormatWallClock(t.WithOffset(-3600)), "2025-03-01 09:15:00");
  // This works because t has offset 0. The written form drops the offset, so a time at another
  // offset would come back as a different instant.
  EXPECT_EQ(*ParseWallClock(FormatWallClock(t)), t);
}

TEST(Time, RFC3339ReadsWhatItWritesAndKeepsTheOffset) {
  struct Case {
    const char* text;
    int64_t sec;
    int32_t nsec;
    int32_t offset;
  };
  // Lower-case t and z are accepted. The offset is subtracted to get the instant and kept for
  // display: 11:45 at +01:30 is 10:15 UTC with offset 5400.
  const Case good[] = {
      {"2025-03-01T10:15:00Z", k20250301_101500, 0, 0},
      {"2025-03-01t10:15:00z", k20250301_101500, 0, 0},
      {"2025-03-01T11:45:00.25+01:30", k20250301_101500, 250'000'000, 5400},
      {"2025-03-01T05:15:00-05:00", k20250301_101500, 0, -18000},
  };
  for (const Case& c : good) {
    Result<Time> t = ParseRFC3339(c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().Text();
    EXPECT_EQ(t->sec, c.sec) << c.text;
    EXPECT_EQ(t->nsec, c.nsec) << c.text;
    EXPECT_EQ(t->offset, c.offset) << c.text;
    // Equality ignores the offset, so this proves that the instant survives the round trip, not
    // the offset.
    EXPECT_EQ(*ParseRFC3339(FormatRFC3339(*t)), *t) << c.text;
  }
  // The zone is required and its offset needs a colon and an hour below 24. An impossible date
  // such as 30 February gets the same message as a malformed text.
  for (const char* text : {"", "Z", "2025-03-01 10:15:00Z", "2025-03-01T10:15:00", "2025-03-01T10:15Z",
                           "2025-03-01T10:15:00+0100", "2025-03-01T10:15:00+24:00", "2025-02-30T10:15:00Z",
                           "2025-03-01T10:15:00.Z", "x2025-03-01T10:15:00Z"}) {
    Result<Time> t = ParseRFC3339(text);
    ASSERT_FALSE(t.ok()) << text;
    EXPECT_THAT(t.error().Text(), testing::HasSubstr("expected an RFC 3339 time")) << text;
  }
}

// The form is exactly 14 digits, year to second, without separators. Thirteen digits, a letter or
// an impossible date all fail.
TEST(Time, CompactDateTime) {
  EXPECT_EQ(ParseCompactDateTime("20250301101500")->sec, k20250301_101500);
  EXPECT_FALSE(ParseCompactDateTime("2025030110150").ok());
  EXPECT_FALSE(ParseCompactDateTime("20250230101500").ok());
  EXPECT_FALSE(ParseCompactDateTime("2025030110150x").ok());
}

struct LayoutCase {
  const char* layout;
  const char* text;
};

class Layouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, WriteTheDocumentedFields) {
  // 2025-03-01 (a Saturday) 16:05:09.123456789 at +01:00.
  Time t = Time::FromUnix(k20250301_101500 + 5 * 3600 - 10 * 60 + 9 - 3600, 123456789, 3600);
  // The sum adds 13809 seconds to 10:15:00 UTC, giving 14:05:09 UTC, which reads 15:05:09 at
  // +01:00.
  EXPECT_EQ(FormatLayout(t, GetParam().layout), GetParam().text);
}

// %L, %f and %N give 3, 6 and 9 digits of the fraction, cut and not rounded. %j counts from 1, so
// 1 March 2025 is 31 + 28 + 1 = 60, padded to 060. An unknown field such as %q and a lone % at the
// end are copied as they stand.
INSTANTIATE_TEST_SUITE_P(Cases, Layouts,
                         testing::Values(LayoutCase{"%Y-%m-%d %H:%M:%S", "2025-03-01 15:05:09"},
                                         LayoutCase{"%Y-%m-%d", "2025-03-01"},
                                         LayoutCase{"%Y-%m-%dT%H:%M:%S.%L%Z", "2025-03-01T15:05:09.123+01:00"},
                                         LayoutCase{"%f|%N", "123456|123456789"},
                                         LayoutCase{"%z %:z", "+0100 +01:00"},
                                         LayoutCase{"%y %j %a %b", "25 060 Sat Mar"},
                                         LayoutCase{"%I:%M %p", "03:05 PM"},
                                         LayoutCase{"100%% %q %", "100% %q %"},
                                         LayoutCase{"plain", "plain"},
                                         LayoutCase{"", ""}));

// %Z writes Z at offset 0 and a colon form otherwise, while %z has no colon. On the 12-hour clock
// both noon and midnight read 12, not 0.
TEST(Layouts, ZoneAndNoonEdges) {
  Time utc = Time::FromUnix(k20250301_101500);
  EXPECT_EQ(FormatLayout(utc, "%Z"), "Z");
  EXPECT_EQ(FormatLayout(utc.WithOffset(-(9 * 3600 + 30 * 60)), "%Z %z"), "-09:30 -0930");
  EXPECT_EQ(FormatLayout(Time::FromUnix(12 * 3600), "%I %p"), "12 PM");
  EXPECT_EQ(FormatLayout(Time::FromUnix(0), "%I %p %s"), "12 AM 0");
  EXPECT_EQ(FormatLayout(Time::FromUnix(1735603200), "%j"), "366");  // 2024-12-31
}

// Time stands still between calls, so tests can state exact instants. Set may also move it
// backwards, here to the zero time.
TEST(Clock, ManualClockMovesOnlyWhenTold) {
  ManualClock clock(Time::FromUnix(k20250301_101500));
  EXPECT_EQ(clock.Now(), Time::FromUnix(k20250301_101500));
  clock.Advance(std::chrono::hours(24));
  EXPECT_EQ(FormatRFC3339(clock.Now()), "2025-03-02T10:15:00Z");
  clock.Set(Time{});
  EXPECT_TRUE(clock.Now().IsZero());
}

TEST(Clock, SystemClockReadsTheLocalOffset) {
  Time now = SystemClock()->Now();
  // The bound lies about ten years before the reference instant: loose enough for a machine with a
  // slow clock, but enough to catch a zero or unset time.
  EXPECT_GT(now.sec, k20250301_101500 - 365LL * 86400 * 10);
  EXPECT_EQ(now.offset, now.Local().offset);
}

}  // namespace
}  // namespace platform
