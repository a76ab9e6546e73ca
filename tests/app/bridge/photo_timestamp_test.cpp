/*
 * Checks how an attendance photo gets its time from its file name, with the clock as the fallback
 * and an empty name as the one input that changes nothing.
 */
#include "app/bridge/photo_timestamp.h"

#include <gtest/gtest.h>

namespace app::bridge {
namespace {

const platform::Time kNow = platform::Time::FromUnix(1740824100);         // 2025-03-01T10:15:00Z
const platform::Time kNamed = platform::Time::FromUnix(1705307400);       // 2024-01-15T08:30:00Z
const platform::Time kPreset = platform::Time::FromUnix(1700000000);      // a time set beforehand

// The text after the first "_" is cut at the next "_" or "." and its first 14 characters are read
// as a UTC time. "7_20240115.083000.jpg" leaves "20240115", eight characters, so the clock is
// used.
TEST(AttendancePhotoTimestamp, ReadsTheTimeAfterTheFirstUnderscoreOrFallsBackToNow) {
  struct Case {
    const char* fileName;
    platform::Time expected;
  };
  const Case cases[] = {
      {"7_20240115083000.jpg", kNamed},
      {"7_20240115083000", kNamed},                 // no extension
      {"7_20240115083000123.jpg", kNamed},          // only the first 14 characters count
      {"7_20240115083000_2.jpg", kNamed},           // the second "_" part only
      {"_20240115083000.jpg", kNamed},              // empty PIN
      {"20240115083000-7.jpg", kNow},               // no "_"
      {"7_2024.jpg", kNow},                         // too short
      {"7_20240115.083000.jpg", kNow},              // cut at the first "."
      {"7_20241315083000.jpg", kNow},               // month 13
      {"7_20240230083000.jpg", kNow},               // 30 February
      {"7_2024011508300x.jpg", kNow},               // not digits
      {"7__20240115083000.jpg", kNow},              // empty second part
  };
  platform::ManualClock clock(kNow);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileName);
    model::AttendancePhoto photo;
    photo.FileName = c.fileName;
    // Set beforehand to show that the function overwrites an existing time, both with the name's
    // time and with the clock's. A caller that wants to keep its time must not call it.
    photo.Time = kPreset;
    parseAttendancePhotoTimestamp(photo, clock);
    EXPECT_EQ(platform::FormatRFC3339(photo.Time), platform::FormatRFC3339(c.expected));
    EXPECT_EQ(photo.Time.offset, 0);
  }
}

TEST(AttendancePhotoTimestamp, EmptyFileNameLeavesThePhotoAlone) {
  platform::ManualClock clock(kNow);
  model::AttendancePhoto photo;
  // The time stays zero here, so the clock is not used as the fallback.
  parseAttendancePhotoTimestamp(photo, clock);
  EXPECT_TRUE(photo.Time.IsZero());
  photo.Time = kPreset;
  parseAttendancePhotoTimestamp(photo, clock);
  EXPECT_EQ(photo.Time, kPreset);
}

}  // namespace
}  // namespace app::bridge
