/*
 * Checks which instant a parsed cron schedule gives as the next run after a given one, over
 * calendar edges, steps, descriptors and daylight saving changes. Each table row passes through
 * the same path: the start text becomes a Time, the expression is parsed without a default zone,
 * and the result is formatted again and compared as text. The comparison therefore covers the UTC
 * offset as well as the instant. The last test calls the parser directly to supply a default zone.
 */
#include <gtest/gtest.h>

#include "platform/base/numbers.h"
#include "platform/cron/parser.h"

namespace platform::cron {
namespace {

// "2024-03-10T01:30:00-05:00" (optionally with a fraction of a second before the offset,
// or "Z") as a Time.
Time At(std::string_view text) {
  // The first 19 characters are the date and the time down to the second. The "T" at index 10
  // becomes a space for ParseWallClock. The text must go on with "Z" or a signed offset, since the
  // code below reads the rest without checking its length.
  std::string wall(text.substr(0, 19));
  wall[10] = ' ';
  std::string_view rest = text.substr(19);
  std::string frac;
  if (!rest.empty() && rest[0] == '.') {
    // The fraction keeps its dot, so "10:00:07.5Z" is parsed as "10:00:07.5" and rest is left at
    // "Z". A zone mark has to follow the fraction, because its position is where the cut is made.
    size_t end = rest.find_first_of("Z+-");
    frac = std::string(rest.substr(0, end));
    rest.remove_prefix(end);
  }
  Result<Time> local = ParseWallClock(wall + frac);
  EXPECT_TRUE(local.ok()) << text;
  int32_t offset = 0;
  if (rest != "Z") {
    int sign = rest[0] == '-' ? -1 : 1;
    // The sign applies to hours and minutes together: "+05:30" gives 5*3600 + 30*60 = 19800, and
    // "-05:00" gives -18000.
    offset = sign * static_cast<int32_t>(ParseInt64(rest.substr(1, 2)).value * 3600 +
                                         ParseInt64(rest.substr(4, 2)).value * 60);
  }
  // Local time minus offset is the instant: 01:30 at -05:00 is 01:30 + 5h = 06:30 UTC. The offset
  // is also handed to the Time.
  return Time::FromUnix(local->sec - offset, local->nsec, offset);
}

// A spec that fails to parse records a failure and yields "", which matches no expected text, so
// the remaining rows still run. A zero Time means that no run exists and is spelled "never".
std::string NextAfter(const std::string& spec, std::string_view from) {
  Result<std::shared_ptr<const Schedule>> s = Parse(spec, nullptr);
  EXPECT_TRUE(s.ok()) << spec << ": " << s.error().Text();
  if (!s.ok()) return "";
  Time next = (*s)->Next(At(from));
  return next.IsZero() ? "never" : FormatRFC3339(next);
}

struct Case {
  const char* spec;
  const char* from;
  const char* want;
};

void ExpectTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(NextAfter(c.spec, c.from), c.want) << c.spec << " after " << c.from;
}

// Next is strictly later than the start: a daily 23:59:59 schedule asked at 23:59:59 answers with
// the following day. When both day of month and weekday are restricted, either one is enough, so
// "13 * FRI" gives Friday the 6th from 1 September 2024, and the 13th from the 7th.
TEST(CronNext, CalendarTable) {
  // "10-40/15" stands for minutes 10, 25 and 40, so from 10:41 the next run is 11:10. "@every"
  // drops the fraction of the start: 10:00:00.7 plus 1h30m gives 11:30:00 sharp.
  ExpectTable({
      // month ends
      {"0 0 0 1 * *", "2024-01-31T12:00:00Z", "2024-02-01T00:00:00Z"},
      {"0 0 0 31 * *", "2024-04-01T00:00:00Z", "2024-05-31T00:00:00Z"},
      {"0 30 23 31 12 *", "2024-12-31T23:30:00Z", "2025-12-31T23:30:00Z"},
      {"59 59 23 * * *", "2024-12-31T23:59:59Z", "2025-01-01T23:59:59Z"},
      // 29 February
      {"0 0 12 29 FEB *", "2024-02-28T13:00:00Z", "2024-02-29T12:00:00Z"},
      {"0 0 0 29 2 *", "2024-02-29T00:00:00Z", "2028-02-29T00:00:00Z"},
      {"0 0 0 29 2 *", "2025-03-01T00:00:00Z", "2028-02-29T00:00:00Z"},
      {"0 0 0 30 2 *", "2024-01-01T00:00:00Z", "never"},
      {"0 0 0 28-31 2 *", "2023-02-28T00:00:00Z", "2024-02-28T00:00:00Z"},
      // weekdays and their names; day of month with day of week
      {"0 0 9 * * MON-FRI", "2024-06-01T10:00:00Z", "2024-06-03T09:00:00Z"},
      {"0 0 9 * * sun", "2024-06-01T10:00:00Z", "2024-06-02T09:00:00Z"},
      {"0 0 9 ? * Sat,sun", "2024-06-03T10:00:00Z", "2024-06-08T09:00:00Z"},
      {"0 0 0 13 * FRI", "2024-09-01T00:00:00Z", "2024-09-06T00:00:00Z"},
      {"0 0 0 13 * FRI", "2024-09-07T00:00:00Z", "2024-09-13T00:00:00Z"},
      {"0 0 0 13 * *", "2024-09-01T00:00:00Z", "2024-09-13T00:00:00Z"},
      {"0 0 0 1 jan,Jul *", "2024-02-01T00:00:00Z", "2024-07-01T00:00:00Z"},
      // steps and lists
      {"*/15 * * * * *", "2024-06-01T10:00:07.5Z", "2024-06-01T10:00:15Z"},
      {"*/15 * * * * *", "2024-06-01T10:00:45Z", "2024-06-01T10:01:00Z"},
      {"0 */5 * * * *", "2024-06-01T10:02:00Z", "2024-06-01T10:05:00Z"},
      {"0 10-40/15 * * * *", "2024-06-01T10:41:00Z", "2024-06-01T11:10:00Z"},
      {"0 0 */6 * * *", "2024-06-01T19:00:00Z", "2024-06-02T00:00:00Z"},
      {"30 1,31 * * * *", "2024-06-01T10:01:30Z", "2024-06-01T10:31:30Z"},
      // descriptors
      {"@yearly", "2024-06-01T00:00:00Z", "2025-01-01T00:00:00Z"},
      {"@monthly", "2024-06-15T00:00:00Z", "2024-07-01T00:00:00Z"},
      {"@weekly", "2024-06-05T00:00:00Z", "2024-06-09T00:00:00Z"},
      {"@daily", "2024-06-05T00:00:00Z", "2024-06-06T00:00:00Z"},
      {"@hourly", "2024-06-05T10:00:00Z", "2024-06-05T11:00:00Z"},
      {"@every 1h30m", "2024-06-05T10:00:00.7Z", "2024-06-05T11:30:00Z"},
      {"@every 1s", "2024-06-05T10:00:00.999Z", "2024-06-05T10:00:01Z"},
      // a zone without daylight saving
      {"TZ=Asia/Tokyo 0 0 9 * * *", "2024-06-04T23:00:00Z", "2024-06-05T09:00:00+09:00"},
      {"CRON_TZ=Asia/Kolkata @daily", "2024-06-05T00:00:00Z", "2024-06-06T00:00:00+05:30"},
  });
}

// America/New_York: on 2024-03-10 the clock jumps from 02:00 EST to 03:00 EDT; on
// 2024-11-03 it falls back from 02:00 EDT to 01:00 EST.
TEST(CronNext, DaylightSavingSpringForward) {
  ExpectTable({
      // A fixed time in the skipped hour runs once, when the gap ends.
      {"TZ=America/New_York 0 30 2 * * *", "2024-03-10T00:00:00-05:00", "2024-03-10T03:00:00-04:00"},
      {"TZ=America/New_York 0 30 2 * * *", "2024-03-10T03:00:00-04:00", "2024-03-11T02:30:00-04:00"},
      {"TZ=America/New_York 0 15,45 2 * * *", "2024-03-10T01:59:59-05:00", "2024-03-10T03:00:00-04:00"},
      // Times after the gap are untouched.
      {"TZ=America/New_York 0 30 3 * * *", "2024-03-10T01:00:00-05:00", "2024-03-10T03:30:00-04:00"},
      {"TZ=America/New_York @daily", "2024-03-09T12:00:00-05:00", "2024-03-10T00:00:00-05:00"},
      {"TZ=America/New_York @daily", "2024-03-10T00:00:00-05:00", "2024-03-11T00:00:00-04:00"},
      // A wildcard schedule follows the clock: one real hour from 01:30 EST to 03:30 EDT.
      {"TZ=America/New_York 0 30 * * * *", "2024-03-10T01:30:00-05:00", "2024-03-10T03:30:00-04:00"},
      {"TZ=America/New_York 0 */20 * * * *", "2024-03-10T01:40:00-05:00", "2024-03-10T03:00:00-04:00"},
      // Europe/Berlin jumps from 02:00 to 03:00 on 2024-03-31.
      {"TZ=Europe/Berlin 0 30 2 * * *", "2024-03-30T12:00:00+01:00", "2024-03-31T03:00:00+02:00"},
      // Sao Paulo used to skip midnight: 2018-11-04 began at 01:00.
      {"TZ=America/Sao_Paulo @daily", "2018-11-03T12:00:00-03:00", "2018-11-04T01:00:00-02:00"},
      {"TZ=America/Sao_Paulo @daily", "2018-11-04T01:00:00-02:00", "2018-11-05T00:00:00-02:00"},
  });
}

TEST(CronNext, DaylightSavingFallBack) {
  ExpectTable({
      // A fixed time in the repeated hour runs on the first pass only.
      {"TZ=America/New_York 0 30 1 * * *", "2024-11-03T00:00:00-04:00", "2024-11-03T01:30:00-04:00"},
      {"TZ=America/New_York 0 30 1 * * *", "2024-11-03T01:30:00-04:00", "2024-11-04T01:30:00-05:00"},
      {"TZ=America/New_York 0 30 1 * * *", "2024-11-03T01:10:00-05:00", "2024-11-04T01:30:00-05:00"},
      {"TZ=America/New_York * 30 1 * * *", "2024-11-03T01:30:59-04:00", "2024-11-04T01:30:00-05:00"},
      {"TZ=America/New_York @daily", "2024-11-02T12:00:00-04:00", "2024-11-03T00:00:00-04:00"},
      {"TZ=America/New_York @daily", "2024-11-03T00:00:00-04:00", "2024-11-04T00:00:00-05:00"},
      {"TZ=America/New_York 0 0 2 * * *", "2024-11-03T01:59:59-05:00", "2024-11-03T02:00:00-05:00"},
      // A wildcard schedule runs on both passes, every real hour.
      {"TZ=America/New_York 0 30 * * * *", "2024-11-03T01:30:00-04:00", "2024-11-03T01:30:00-05:00"},
      {"TZ=America/New_York 0 30 * * * *", "2024-11-03T01:30:00-05:00", "2024-11-03T02:30:00-05:00"},
      {"TZ=America/New_York @hourly", "2024-11-03T01:00:00-04:00", "2024-11-03T01:00:00-05:00"},
      {"TZ=America/New_York 0 */30 1 * * *", "2024-11-03T01:45:00-04:00", "2024-11-03T01:00:00-05:00"},
  });
}

// The start, midnight UTC, is 20:00 of the previous day in New York, so 09:00 local time on 5 June
// is still ahead.
TEST(CronNext, ExpressionWithoutZoneUsesTheGivenZone) {
  Zone ny = *LoadZone("America/New_York");
  auto s = Parse("0 0 9 * * *", ny);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(FormatRFC3339((*s)->Next(At("2024-06-05T00:00:00Z"))), "2024-06-05T09:00:00-04:00");
  // A zone inside the expression wins over the one passed in. The Result is a temporary, but it
  // lives until the end of the full expression, so the schedule is still there when Next runs.
  EXPECT_EQ(FormatRFC3339((*Parse("TZ=UTC 0 0 9 * * *", ny))->Next(At("2024-06-05T00:00:00Z"))),
            "2024-06-05T09:00:00Z");
}

}  // namespace
}  // namespace platform::cron
