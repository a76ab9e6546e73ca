/*
 * Converts between instants and calendar readings by way of a count of days since 1970, and builds
 * the text forms on top of that. Writers first call ToCivil, which applies the display offset, and
 * then emit its fields. Readers check the digits and punctuation, pass the numbers through the
 * range checks in FromFields, and get back a Time whose nanoseconds FromUnix has normalised. Floor
 * division is used throughout so that instants before 1970 follow the same path. The clocks at the
 * end supply the current time, and ManualClock guards its reading with a mutex.
 */
#include "platform/base/time.h"

#include <ctime>

#include <chrono>
#include <cstring>
#include <limits>

namespace platform {
namespace {

constexpr int64_t kNsPerSec = 1000000000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so a leap day comes last and does not shift the months after it.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year: 1 March gives 0 and 1 January gives 306. For 1970-01-01 the era
  // is 4, yoe 369 and doe 135080, so the result is 584388 + 135080 - 719468 = 0.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil. It finds the 400-year era, then the year within it, then the
// March-based month, and finally moves January and February into the next calendar year.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The divisions take out the leap days gathered so far, so that a plain division by 365 gives
  // the year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// Rounds towards negative infinity, where C++ division truncates: FloorDiv(-1, 86400) is -1, not
// 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Needs v in 0 to 99; a larger value would give a character that is not a digit.
inline void Put2(std::string& out, int v) {
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

// Digits come out lowest first, so they are buffered and copied in reverse. Zeros pad to four
// digits after the sign: -5 becomes "-0005".
void PutYear(std::string& out, int64_t y) {
  if (y < 0) {
    out.push_back('-');
    y = -y;
  }
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + y % 10);
    y /= 10;
  } while (y > 0);
  for (int i = n; i < 4; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

// The sign is written apart from the magnitude, so -19800 gives "-0530". Odd seconds of an offset
// are dropped.
void PutOffset(std::string& out, int32_t off, bool colon) {
  out.push_back(off < 0 ? '-' : '+');
  int a = off < 0 ? -off : off;
  Put2(out, a / 3600);
  if (colon) out.push_back(':');
  Put2(out, (a / 60) % 60);
}

int32_t LocalOffsetAt(int64_t unix) {
  time_t tt = static_cast<time_t>(unix);
  struct tm tm {};
  if (localtime_r(&tt, &tm) == nullptr) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

// Writes out only when all n characters are digits, so a failed call leaves it as it was.
bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// Shared last step of the readers. Hour, minute and second are tested only from above because
// Digits cannot produce a negative number. A leap second written as 60 is refused.
Result<Time> FromFields(std::string_view text, int y, int mo, int d, int h, int mi, int s, int32_t ns) {
  auto bad = [&](const char* what) { return Errorf("parsing time \"{}\": {} out of range", text, what); };
  // The month must be checked before the day, because DaysInMonth uses it as a table index.
  if (mo < 1 || mo > 12) return bad("month");
  if (d < 1 || d > DaysInMonth(y, mo)) return bad("day");
  if (h > 23) return bad("hour");
  if (mi > 59) return bad("minute");
  if (s > 59) return bad("second");
  return Time::FromUnix(UnixFromCivil(y, mo, d, h, mi, s), ns, 0);
}

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// Brings ns into [0, 1e9) by carrying whole seconds: s = 5 with ns = -1 becomes 4 and 999999999.
// The carry is added to s first, while ns still holds the full amount.
Time Time::FromUnix(int64_t s, int64_t ns, int32_t off) {
  s += FloorDiv(ns, kNsPerSec);
  ns -= FloorDiv(ns, kNsPerSec) * kNsPerSec;
  return Time{s, static_cast<int32_t>(ns), off};
}

Time Time::FromUnixNano(int64_t ns, int32_t off) { return FromUnix(0, ns, off); }

Time Time::Now() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The local offset only changes on whole seconds; look it up once per second per thread.
  thread_local int64_t cachedSec = std::numeric_limits<int64_t>::min();
  thread_local int32_t cachedOffset = 0;
  // The starting minimum matches no real reading, so a thread's first call does the lookup.
  if (ts.tv_sec != cachedSec) {
    cachedOffset = LocalOffsetAt(ts.tv_sec);
    cachedSec = ts.tv_sec;
  }
  return Time{ts.tv_sec, static_cast<int32_t>(ts.tv_nsec), cachedOffset};
}

// The sum is formed in 64 bits and normalised by FromUnix, so negative durations work too. The
// display offset is kept.
Time Time::Add(Duration d) const { return FromUnix(sec, static_cast<int64_t>(nsec) + d.count(), offset); }

Duration Time::Sub(const Time& earlier) const {
  return Duration((sec - earlier.sec) * kNsPerSec + (nsec - earlier.nsec));
}

Time Time::Local() const { return Time{sec, nsec, LocalOffsetAt(sec)}; }

CivilTime ToCivil(const Time& t) {
  int64_t local = t.sec + t.offset;
  // Flooring keeps rem in 0 to 86399. One second before 1970 gives days = -1 and rem = 86399,
  // which reads as 23:59:59 on 31 December 1969.
  int64_t days = FloorDiv(local, 86400);
  int64_t rem = local - days * 86400;
  CivilTime c{};
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>((rem / 60) % 60);
  c.second = static_cast<int>(rem % 60);
  c.nsec = t.nsec;
  // The remainder lies between -6 and 6, and adding 11 makes it positive before the second modulo.
  // Day 0 gives 4, Thursday; day -1 gives 10 % 7 = 3, Wednesday.
  c.weekday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return c;
}

int64_t UnixFromCivil(int64_t year, int month, int day, int hour, int minute, int second) {
  // Normalise the month so that out-of-range months carry into the year.
  int64_t m0 = month - 1;
  // The year takes its carry before m0 is reduced. Month 13 gives January of the next year, and
  // month 0 gives December of the year before.
  year += FloorDiv(m0, 12);
  m0 -= FloorDiv(m0, 12) * 12;
  // Counting from the first of the month lets any day carry: day 0 is the last day of the previous
  // month.
  int64_t days = DaysFromCivil(year, static_cast<int>(m0 + 1), 1) + (day - 1);
  return days * 86400 + static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
}

// The month must be 1 to 12, as it indexes the table directly.
int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

void AppendRFC3339(std::string& out, const Time& t) {
  // Built in a local buffer and appended once: this runs for every time of a large listing.
  char buf[kRFC3339MaxBytes];
  out.append(buf, static_cast<size_t>(PutRFC3339(buf, t) - buf));
}

// Writes no terminating zero; the caller takes the length from the returned pointer.
char* PutRFC3339(char* p, const Time& t) {
  const CivilTime c = ToCivil(t);
  const auto put2 = [&p](int v) {
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
    p += 2;
  };
  // Ordinary years are written straight into the buffer; only years that need a sign or more than
  // four digits go through a temporary string.
  if (c.year >= 0 && c.year <= 9999) {
    put2(static_cast<int>(c.year / 100));
    put2(static_cast<int>(c.year % 100));
  } else {
    std::string year;
    PutYear(year, c.year);
    std::memcpy(p, year.data(), year.size());
    p += year.size();
  }
  *p++ = '-';
  put2(c.month);
  *p++ = '-';
  put2(c.day);
  *p++ = 'T';
  put2(c.hour);
  *p++ = ':';
  put2(c.minute);
  *p++ = ':';
  put2(c.second);
  if (c.nsec != 0) {
    char frac[9];
    int32_t v = c.nsec;
    // Fills all nine digits from the right, so leading zeros survive; trailing ones are then cut.
    // 500000000 gives ".5" and 5000000 gives ".005".
    for (int i = 8; i >= 0; --i) {
      frac[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    int n = 9;
    while (n > 0 && frac[n - 1] == '0') --n;
    *p++ = '.';
    std::memcpy(p, frac, static_cast<size_t>(n));
    p += n;
  }
  if (t.offset == 0) {
    *p++ = 'Z';
  } else {
    // Works on the magnitude, since an offset of -1800 has an hour part of 0 that could not carry
    // the sign: it gives "-00:30".
    const int32_t a = t.offset < 0 ? -t.offset : t.offset;
    *p++ = t.offset < 0 ? '-' : '+';
    put2(a / 3600);
    *p++ = ':';
    put2((a / 60) % 60);
  }
  return p;
}

std::string FormatRFC3339(const Time& t) {
  std::string s;
  // A four-digit year with nine fraction digits and a numeric offset takes 35 characters, so such
  // text needs one allocation at most.
  s.reserve(36);
  AppendRFC3339(s, t);
  return s;
}

std::string FormatRFC3339Seconds(const Time& t) { return FormatRFC3339(Time{t.sec, 0, t.offset}); }

std::string FormatWallClock(const Time& t) { return FormatLayout(t, "%Y-%m-%d %H:%M:%S"); }

Result<Time> ParseWallClock(std::string_view text) {
  // These stay unset when a test below fails, so they may be read only after ok has been checked.
  int y, mo, d, h, mi, s;
  bool ok = text.size() >= 19 && Digits(text, 0, 4, y) && text[4] == '-' && Digits(text, 5, 2, mo) &&
            text[7] == '-' && Digits(text, 8, 2, d) && text[10] == ' ' && Digits(text, 11, 2, h) &&
            text[13] == ':' && Digits(text, 14, 2, mi) && text[16] == ':' && Digits(text, 17, 2, s);
  int32_t ns = 0;
  if (ok && text.size() > 19) {
    // An optional fraction of a second: "." or "," followed by 1 to 9 digits.
    ok = (text[19] == '.' || text[19] == ',') && text.size() > 20 && text.size() <= 29;
    for (size_t i = 20; ok && i < text.size(); ++i) ok = text[i] >= '0' && text[i] <= '9';
    if (ok) {
      std::string digits(text.substr(20));
      // Padding on the right turns the fraction into nanoseconds: "5" becomes "500000000". Nine
      // digits always fit an int, so stoi cannot overflow.
      digits.resize(9, '0');
      ns = std::stoi(digits);
    }
  }
  if (!ok) {
    return Errorf("parsing time \"{}\": expected the form YYYY-MM-DD hh:mm:ss", text);
  }
  return FromFields(text, y, mo, d, h, mi, s, ns);
}

Result<Time> ParseRFC3339(std::string_view text) {
  const auto invalid = [text] {
    return Errorf("parsing time \"{}\": expected an RFC 3339 time such as 2006-01-02T15:04:05Z", text);
  };
  // The zone: "Z" or "±hh:mm" at the end.
  int32_t offset = 0;
  // In the numeric branch the length test comes first, because size() - 6 would wrap around on
  // shorter text.
  size_t zoneAt = 0;
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) {
    zoneAt = text.size() - 1;
  } else if (int hh, mm; text.size() >= 6 && (text[text.size() - 6] == '+' || text[text.size() - 6] == '-') &&
                         Digits(text, text.size() - 5, 2, hh) && text[text.size() - 3] == ':' &&
                         Digits(text, text.size() - 2, 2, mm) && hh < 24 && mm < 60) {
    zoneAt = text.size() - 6;
    offset = (hh * 3600 + mm * 60) * (text[zoneAt] == '-' ? -1 : 1);
  } else {
    return invalid();
  }
  // The rest is a wall-clock reading with "T" between date and time.
  std::string clock(text.substr(0, zoneAt));
  if (clock.size() < 19 || (clock[10] != 'T' && clock[10] != 't')) return invalid();
  // With the zone removed and the separator changed, ParseWallClock does the rest, including
  // fractions and range checks. Its error would quote the altered text, so it is replaced by one
  // that quotes the input.
  clock[10] = ' ';
  Result<Time> reading = ParseWallClock(clock);
  if (!reading) return invalid();
  // The reading was taken as UTC, so the offset is subtracted to get the instant: 10:30 at +01:00
  // is 09:30 UTC.
  return Time::FromUnix(reading->sec - offset, reading->nsec, offset);
}

Result<Time> ParseCompactDateTime(std::string_view text) {
  int y, mo, d, h, mi, s;
  bool ok = text.size() == 14 && Digits(text, 0, 4, y) && Digits(text, 4, 2, mo) && Digits(text, 6, 2, d) &&
            Digits(text, 8, 2, h) && Digits(text, 10, 2, mi) && Digits(text, 12, 2, s);
  if (!ok) return Errorf("parsing time \"{}\": expected the form YYYYMMDDhhmmss", text);
  return FromFields(text, y, mo, d, h, mi, s, 0);
}

void AppendLayout(std::string& out, const Time& t, std::string_view layout) {
  CivilTime c = ToCivil(t);
  for (size_t i = 0; i < layout.size(); ++i) {
    char ch = layout[i];
    // A lone "%" at the end of the layout is copied as text, which also keeps the next read in
    // bounds.
    if (ch != '%' || i + 1 >= layout.size()) {
      out.push_back(ch);
      continue;
    }
    char spec = layout[++i];
    switch (spec) {
      case 'Y': PutYear(out, c.year); break;
      // The second modulo keeps negative years in range: -1 gives 99.
      case 'y': Put2(out, static_cast<int>(((c.year % 100) + 100) % 100)); break;
      case 'm': Put2(out, c.month); break;
      case 'd': Put2(out, c.day); break;
      case 'H': Put2(out, c.hour); break;
      // Hours 0 and 12 both show as 12, and 13 shows as 01.
      case 'I': Put2(out, c.hour % 12 == 0 ? 12 : c.hour % 12); break;
      case 'p': out.append(c.hour < 12 ? "AM" : "PM"); break;
      case 'M': Put2(out, c.minute); break;
      case 'S': Put2(out, c.second); break;
      case 'a': out.append(kWeekdays[c.weekday]); break;
      case 'b': out.append(kMonths[c.month - 1]); break;
      case 'j': {
        // The difference of two day counts includes a leap day where there is one, so 31 December
        // is 365 or 366.
        int doy = static_cast<int>(DaysFromCivil(c.year, c.month, c.day) - DaysFromCivil(c.year, 1, 1)) + 1;
        out.push_back(static_cast<char>('0' + doy / 100));
        Put2(out, doy % 100);
        break;
      }
      case 'L':
      case 'f':
      case 'N': {
        int digits = spec == 'L' ? 3 : spec == 'f' ? 6 : 9;
        char frac[9];
        int32_t v = c.nsec;
        for (int k = 8; k >= 0; --k) {
          frac[k] = static_cast<char>('0' + v % 10);
          v /= 10;
        }
        // Keeps the leading digits, which truncates: 999999999 ns shows as 999 with %L.
        out.append(frac, static_cast<size_t>(digits));
        break;
      }
      case 'z': PutOffset(out, t.offset, false); break;
      case ':':
        if (i + 1 < layout.size() && layout[i + 1] == 'z') {
          ++i;
          PutOffset(out, t.offset, true);
        } else {
          out.append("%:");
        }
        break;
      case 'Z':
        if (t.offset == 0) out.push_back('Z');
        else PutOffset(out, t.offset, true);
        break;
      case 's': out.append(std::to_string(t.sec)); break;
      case '%': out.push_back('%'); break;
      default:
        // An unknown specifier is copied along with its "%".
        out.push_back('%');
        out.push_back(spec);
    }
  }
}

std::string FormatLayout(const Time& t, std::string_view layout) {
  std::string s;
  s.reserve(layout.size() + 16);
  AppendLayout(s, t, layout);
  return s;
}

const std::shared_ptr<const Clock>& SystemClock() {
  struct Real final : Clock {
    Time Now() const override { return Time::Now(); }
  };
  // Built once on first use, safely across threads, and then shared by all callers.
  static const std::shared_ptr<const Clock> clock = std::make_shared<Real>();
  return clock;
}

Time ManualClock::Now() const {
  std::lock_guard lock(mu_);
  return now_;
}

void ManualClock::Set(Time t) {
  std::lock_guard lock(mu_);
  now_ = t;
}

// Reading and writing under one lock means that no concurrent advance is lost. A negative duration
// moves the clock back.
void ManualClock::Advance(Duration d) {
  std::lock_guard lock(mu_);
  now_ = now_.Add(d);
}

}  // namespace platform
