/*
 * Checks the conversion between durations and text in both directions. ParseDuration is strict and
 * wants a unit on each number except zero, while ParseConfigDuration also takes a bare integer as
 * nanoseconds. FormatDuration writes the conventional form, and its results are parsed again to
 * show that nothing is lost. The two tables are parameterised tests, so each row runs as a test of
 * its own.
 */
#include "platform/base/duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace platform {
namespace {

using namespace std::chrono_literals;

// One input with its expected outcome. Rows that must fail leave want at zero, where it is not
// read.
struct DurationCase {
  const char* text;
  bool ok;
  Duration want = Duration(0);
};

class DurationParsing : public testing::TestWithParam<DurationCase> {};

TEST_P(DurationParsing, Strict) {
  const DurationCase& c = GetParam();
  Result<Duration> r = ParseDuration(c.text);
  // The message reads r.error() on successes as well, which is allowed because a good Result holds
  // an empty error.
  ASSERT_EQ(r.ok(), c.ok) << c.text << " " << r.error().Text();
  if (c.ok) {
    EXPECT_EQ(r.value().count(), c.want.count()) << c.text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DurationParsing,
    testing::Values(DurationCase{"30s", true, 30s}, DurationCase{"1h30m", true, 90min},
                    DurationCase{"1.5h", true, 90min}, DurationCase{"300ms", true, 300ms},
                    DurationCase{"2h45m10s", true, 2h + 45min + 10s}, DurationCase{"0", true, 0s},
                    DurationCase{"-0", true, 0s}, DurationCase{"-1.5s", true, -1500ms},
                    DurationCase{"+5m", true, 5min}, DurationCase{"1us", true, 1us},
                    DurationCase{"1\xC2\xB5s", true, 1us}, DurationCase{"7ns", true, 7ns},
                    DurationCase{".5s", true, 500ms}, DurationCase{"1.000000001s", true, 1s + 1ns},
                    DurationCase{"10m0.25s", true, 10min + 250ms},
                    DurationCase{"2562047h47m16.854775807s", true, Duration(std::numeric_limits<int64_t>::max())},
                    DurationCase{"", false}, DurationCase{"30", false}, DurationCase{"s", false},
                    DurationCase{"-", false}, DurationCase{"1x", false}, DurationCase{"1h-5m", false},
                    DurationCase{"1 h", false}, DurationCase{".s", false}, DurationCase{"3000000h", false},
                    DurationCase{"99999999999999999999s", false}, DurationCase{"2562047h47m16.854775808s", false}));

// The three texts mark how far parsing got: no number at all, a number without a unit, and a
// number with a unit that is not known.
TEST(DurationParsing, ErrorTexts) {
  EXPECT_EQ(ParseDuration("abc").error().Text(), "time: invalid duration \"abc\"");
  EXPECT_EQ(ParseDuration("30").error().Text(), "time: missing unit in duration \"30\"");
  EXPECT_EQ(ParseDuration("3d").error().Text(), "time: unknown unit \"d\" in duration \"3d\"");
}

TEST(DurationParsing, ConfigFormCountsBareNumbersAsNanoseconds) {
  // The strict parser rejects a bare number such as "30"; here it counts nanoseconds, so "1500" is
  // 1.5 microseconds.
  EXPECT_EQ(ParseConfigDuration("1500").value(), 1500ns);
  EXPECT_EQ(ParseConfigDuration("0").value(), 0ns);
  EXPECT_EQ(ParseConfigDuration("-5").value(), -5ns);
  EXPECT_EQ(ParseConfigDuration("30s").value(), 30s);
  EXPECT_EQ(ParseConfigDuration("1.5h").value(), 90min);
  EXPECT_EQ(ParseConfigDuration("2\xC2\xB5s").value(), 2us);
  EXPECT_FALSE(ParseConfigDuration("").ok());
  EXPECT_FALSE(ParseConfigDuration("thirty").ok());
  // Accepting bare numbers does not loosen the rest: a space before the unit still fails.
  EXPECT_FALSE(ParseConfigDuration("30 s").ok());
}

struct FormatCase {
  Duration d;
  const char* text;
};

class DurationFormatting : public testing::TestWithParam<FormatCase> {};

TEST_P(DurationFormatting, ConventionalText) {
  EXPECT_EQ(FormatDuration(GetParam().d), GetParam().text);
  // The minimum's magnitude is one nanosecond larger than the maximum's, so that row is checked
  // for its text alone.
  if (GetParam().d != Duration::min()) {
    EXPECT_EQ(ParseDuration(GetParam().text).value(), GetParam().d);
  }
}

// Below a second, one unit with a fraction is used, so 1500ns becomes 1.5 microseconds. From a
// minute upwards the smaller units are written even when zero: 90min gives "1h30m0s" and 1h gives
// "1h0m0s".
INSTANTIATE_TEST_SUITE_P(
    Cases, DurationFormatting,
    testing::Values(FormatCase{0s, "0s"}, FormatCase{1ns, "1ns"}, FormatCase{1500ns, "1.5\xC2\xB5s"},
                    FormatCase{300ms, "300ms"}, FormatCase{1500ms, "1.5s"}, FormatCase{30s, "30s"},
                    FormatCase{90min, "1h30m0s"}, FormatCase{1h, "1h0m0s"},
                    FormatCase{2h + 45min + 10s, "2h45m10s"}, FormatCase{61s + 1ns, "1m1.000000001s"},
                    FormatCase{-1500ms, "-1.5s"}, FormatCase{-1ns, "-1ns"},
                    FormatCase{Duration::max(), "2562047h47m16.854775807s"},
                    FormatCase{Duration::min(), "-2562047h47m16.854775808s"}));

}  // namespace
}  // namespace platform
