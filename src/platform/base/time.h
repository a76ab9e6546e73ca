#pragma once
// Instants with a display offset, the text forms the system writes and reads, and the
// clock seam that components take their "now" from.
//
// A Time is an instant (Unix seconds and nanoseconds) plus the offset from UTC in which it
// is displayed. Punch times from terminals carry their wall-clock reading with offset 0.
// The zero Time is 0001-01-01T00:00:00Z, as in the JSON conventions.
//
// Thread-safety: Time is a plain value. SystemClock is safe from any thread; ManualClock
// is safe from any thread (its reading is guarded).
#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/duration.h"
#include "platform/base/result.h"

namespace platform {

struct Time {
  // Unix seconds of 0001-01-01T00:00:00Z.
  static constexpr int64_t kZeroUnix = -62135596800;

  int64_t sec = kZeroUnix;  // seconds since 1970-01-01T00:00:00Z
  int32_t nsec = 0;         // [0, 1e9)
  int32_t offset = 0;       // display offset, seconds east of UTC

  static Time FromUnix(int64_t sec, int64_t nsec = 0, int32_t offset = 0);
  static Time FromUnixNano(int64_t ns, int32_t offset = 0);
  // The system's current time, displayed in the machine's local offset.
  static Time Now();

  bool IsZero() const noexcept { return sec == kZeroUnix && nsec == 0; }
  int64_t Unix() const noexcept { return sec; }
  int64_t UnixMilli() const noexcept { return sec * 1000 + nsec / 1000000; }
  int64_t UnixNano() const noexcept { return sec * 1000000000 + nsec; }

  Time Add(Duration d) const;
  Duration Sub(const Time& earlier) const;
  Time UTC() const { return Time{sec, nsec, 0}; }
  Time WithOffset(int32_t off) const { return Time{sec, nsec, off}; }
  // The same instant shown in the machine's local offset at that instant.
  Time Local() const;

  // Instants compare by their position on the time line, whatever their offsets.
  friend bool operator==(const Time& a, const Time& b) noexcept { return a.sec == b.sec && a.nsec == b.nsec; }
  friend std::strong_ordering operator<=>(const Time& a, const Time& b) noexcept {
    if (auto c = a.sec <=> b.sec; c != 0) return c;
    return a.nsec <=> b.nsec;
  }
};

// Calendar fields of a Time in its own offset.
struct CivilTime {
  int64_t year;
  int month, day, hour, minute, second;
  int32_t nsec;
  int weekday;  // 0 = Sunday
};
CivilTime ToCivil(const Time& t);
// Unix seconds of a calendar reading taken as UTC (fields may be out of range: they carry).
int64_t UnixFromCivil(int64_t year, int month, int day, int hour, int minute, int second);
int DaysInMonth(int64_t year, int month);

// RFC 3339 as the JSON conventions write it: the fraction only when non-zero with trailing
// zeros dropped, then "Z" for offset 0 or ±hh:mm. Appends to out.
void AppendRFC3339(std::string& out, const Time& t);
// The same written at p (at most kRFC3339MaxBytes bytes); returns the end of the text.
inline constexpr size_t kRFC3339MaxBytes = 64;
char* PutRFC3339(char* p, const Time& t);
std::string FormatRFC3339(const Time& t);
// The same without any fraction of a second.
std::string FormatRFC3339Seconds(const Time& t);

// "YYYY-MM-DD hh:mm:ss" (24-hour) in the time's own offset.
std::string FormatWallClock(const Time& t);
// Reads "YYYY-MM-DD hh:mm:ss" (two-digit fields, an optional fraction after the seconds)
// as a wall-clock reading held in UTC.
Result<Time> ParseWallClock(std::string_view text);
// Reads an RFC 3339 time ("2026-12-18T09:30:00Z", "2026-12-18T10:30:00.5+01:00"; "T"
// or "t", "Z" or "z"), keeping its offset.
Result<Time> ParseRFC3339(std::string_view text);
// Reads the 14 characters "YYYYMMDDhhmmss" as a UTC reading.
Result<Time> ParseCompactDateTime(std::string_view text);

// Writes t with a strftime-like layout. Supported: %Y %m %d %H %M %S %y %j %a %b %p %I,
// %L (milliseconds), %f (microseconds), %N (nanoseconds), %z (+hhmm), %:z (+hh:mm),
// %Z ("Z" at offset 0, else +hh:mm), %s (Unix seconds), %%. Other text is copied.
void AppendLayout(std::string& out, const Time& t, std::string_view layout);
std::string FormatLayout(const Time& t, std::string_view layout);

// The source of "now" for components whose behaviour depends on time.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time Now() const = 0;
};

// The real clock (Time::Now()).
const std::shared_ptr<const Clock>& SystemClock();

// A clock that only moves when told; for tests.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Time start) : now_(start) {}
  Time Now() const override;
  void Set(Time t);
  void Advance(Duration d);

 private:
  mutable std::mutex mu_;
  Time now_;
};

}  // namespace platform
