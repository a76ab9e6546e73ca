/*
 * Checks what the cron parser accepts, the exact wording of its rejections, and the schedule
 * objects it builds. The first two tests look only at success or at the error text. The last two
 * cast the returned schedule to its concrete type to read the bit sets or the delay behind it. All
 * of them pass a null zone, so a zone comes only from the expression itself.
 */
#include "platform/cron/parser.h"

#include <gtest/gtest.h>

#include "platform/cron/every_schedule.h"
#include "platform/cron/spec_schedule.h"

namespace platform::cron {
namespace {

TEST(CronParse, AcceptsFieldsDescriptorsAndZones) {
  // Acceptance says nothing about ever firing: "0 0 0 30 2 *" is valid although February has no
  // 30th day. An empty item between others is skipped, as in "1,2,,3", while a list with nothing
  // in it is an error in the next test.
  const char* valid[] = {
      "0 */5 * * * *",          "0 0 0 * * ?",        "0 0 12 ? * WED",          "0 0 0 1 jan-Mar *",
      "0 0 9 * * mon-fri",      "1,2,,3 * * * * *",   "0 10-40/15 * * * *",      "5/15 * * * * *",
      "0 0 0 29 2 *",           "0 0 0 30 2 *",       "59 59 23 31 12 6",        "*/1 * * * * *",
      "@yearly",                "@annually",          "@monthly",                "@weekly",
      "@daily",                 "@midnight",          "@hourly",                 "@every 10m",
      "@every 1h30m",           "@every 500ms",       "TZ=America/New_York 0 0 * * * *",
      "CRON_TZ=Europe/Madrid @daily", "TZ=UTC   0 0 0 * * *", "TZ= 0 0 0 * * *",
      "  0 0 0 * * *  ",
  };
  for (const char* spec : valid) {
    Result<std::shared_ptr<const Schedule>> s = Parse(spec, nullptr);
    EXPECT_TRUE(s.ok()) << spec << ": " << s.error().Text();
  }
}

TEST(CronParse, RejectsWithAReason) {
  struct Case {
    const char* spec;
    const char* want;  // the whole error text, or its start when it ends in "..."
  };
  // Weekdays run from 0 to 6, so 7 is refused rather than read as Sunday. Names are accepted in
  // their three-letter form only, which is why "monday" falls through to the integer error.
  // Descriptors are case-sensitive.
  const Case cases[] = {
      {"0 */5 * * *", "expected exactly 6 fields, found 5: [0 */5 * * *]"},
      {"0 0 0 * * * *", "expected exactly 6 fields, found 7: [0 0 0 * * * *]"},
      {"", "empty spec string"},
      {"   ", "expected exactly 6 fields, found 0: []"},
      {"60 * * * * *", "end of range (60) above maximum (59): 60"},
      {"0 0 24 * * *", "end of range (24) above maximum (23): 24"},
      {"0 0 0 0 * *", "beginning of range (0) below minimum (1): 0"},
      {"0 0 0 * 13 *", "end of range (13) above maximum (12): 13"},
      {"0 0 0 * * 7", "end of range (7) above maximum (6): 7"},
      {"0 0 5-2 * * *", "beginning of range (5) beyond end of range (2): 5-2"},
      {"*/0 * * * * *", "step of range should be a positive number: */0"},
      {"a * * * * *", "failed to parse int from a: parsing \"a\": invalid syntax"},
      {"0 0 0 * FOO *", "failed to parse int from FOO: parsing \"FOO\": invalid syntax"},
      {"0 0 0 * * monday", "failed to parse int from monday: parsing \"monday\": invalid syntax"},
      {"1-2-3 * * * * *", "too many hyphens: 1-2-3"},
      {"*/2/3 * * * * *", "too many slashes: */2/3"},
      {"*-5 * * * * *", "a wildcard cannot start a range: *-5"},
      {"0 0 0 * * ,", "empty list: ,"},
      {"0 0 0 * * 1/-2", "negative number (-2) not allowed: -2"},
      {"@often", "unrecognized descriptor: @often"},
      {"@Daily", "unrecognized descriptor: @Daily"},
      {"@every 10x", "failed to parse duration @every 10x: ..."},
      {"@every -5s", "duration must be positive: @every -5s"},
      {"TZ=Mars/Base 0 0 * * * *", "provided bad location Mars/Base: unknown time zone Mars/Base"},
      {"TZ=UTC", "missing expression after the time zone: TZ=UTC"},
  };
  for (const Case& c : cases) {
    Result<std::shared_ptr<const Schedule>> s = Parse(c.spec, nullptr);
    ASSERT_FALSE(s.ok()) << c.spec;
    std::string want = c.want;
    // Only the fixed start is compared here; the three dots themselves are cut off before the
    // comparison.
    if (want.ends_with("...")) {
      EXPECT_TRUE(s.error().Text().starts_with(want.substr(0, want.size() - 3))) << s.error().Text();
    } else {
      EXPECT_EQ(s.error().Text(), want) << c.spec;
    }
  }
}

TEST(CronParse, FieldsBecomeTheRightSets) {
  // The auto return type makes a copy, so the fields outlive the schedule, which dies with s. A
  // schedule of another type makes the reference cast throw and fails the test.
  auto fields = [](const char* spec) {
    auto s = Parse(spec, nullptr);
    EXPECT_TRUE(s.ok()) << spec;
    return dynamic_cast<const SpecSchedule&>(**s).fields();
  };
  constexpr uint64_t star = SpecSchedule::kStarBit;
  auto f = fields("1,3 10-40/15 */6 ? jan,DEC sun-tue");
  EXPECT_EQ(f.second, (1u << 1) | (1u << 3));
  EXPECT_EQ(f.minute, (uint64_t{1} << 10) | (uint64_t{1} << 25) | (uint64_t{1} << 40));
  EXPECT_EQ(f.hour, (1u << 0) | (1u << 6) | (1u << 12) | (1u << 18)) << "a stepped wildcard is a restriction";
  // "?" selects days 1 to 31 and also sets the star bit. Bit 0 stays clear because there is no day
  // 0, hence the final E in the mask.
  EXPECT_EQ(f.dayOfMonth, 0xFFFFFFFEull | star);
  EXPECT_EQ(f.month, (1u << 1) | (1u << 12));
  EXPECT_EQ(f.dayOfWeek, 0b111u);
  // A start with a step but no end runs to the field's maximum: 50, 55, and then 60 is out of
  // range.
  EXPECT_EQ(fields("50/5 * * * * *").second, (uint64_t{1} << 50) | (uint64_t{1} << 55));
}

TEST(CronParse, EveryKeepsWholeSecondsAndAtLeastOne) {
  auto delay = [](const char* spec) {
    auto s = Parse(spec, nullptr);
    EXPECT_TRUE(s.ok()) << spec;
    return dynamic_cast<const EverySchedule&>(**s).delay();
  };
  using namespace std::chrono_literals;
  EXPECT_EQ(delay("@every 1h30m"), 90min);
  // Fractions are cut, not rounded: 1.5s becomes 1s. 500ms would become zero by the same rule and
  // is raised to the minimum of one second.
  EXPECT_EQ(delay("@every 1.5s"), 1s);
  EXPECT_EQ(delay("@every 500ms"), 1s);
}

}  // namespace
}  // namespace platform::cron
