#include "protocol/line_records.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/numbers.h"
#include "platform/base/time.h"
#include "protocol/fields.h"
#include "protocol/log_cap.h"
#include "protocol/redact.h"

namespace protocol {

namespace {

constexpr std::string_view kAttLogIntWarning = "Failed to parse ATTLOG field, using 0";
constexpr std::string_view kAttLogRealWarning = "Failed to parse ATTLOG field, using 0.0";
constexpr std::string_view kOpLogIntWarning = "Failed to parse OPLOG field, using 0";

// The warning of a field that is not a number; the field's text is masked, as it may
// carry a secret of a malformed line.
template <class Status>
void WarnField(std::string_view value, Status status, std::string_view field, std::string_view warning) {
  auto event = LineWarning();
  if (!event.Enabled()) return;
  event.Str("error", RedactSecrets(platform::NumError(value, status).Text()))
      .Str("field", field)
      .Str("value", RedactSecrets(value))
      .Msg(warning);
}

// A field of 1 to 18 ASCII digits, the shape of nearly every number field: its value,
// which ParseInt64 would give as well (18 digits never overflow). False for any other
// text, which then takes the general reading.
[[gnu::always_inline]] inline bool ReadPlainDigits(std::string_view value, int64_t& out) {
  if (value.empty() || value.size() > 18) return false;
  int64_t v = 0;
  for (const char c : value) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
    if (digit > 9) return false;
    v = v * 10 + digit;
  }
  out = v;
  return true;
}

// The general reading of an integer field, kept out of line so that the plain reading
// stays small where it is used.
[[gnu::noinline]] int64_t ReadIntField(std::string_view value, std::string_view field, std::string_view warning) {
  const platform::IntParse p = platform::ParseInt64(value);
  if (p.ok()) return p.value;
  WarnField(value, p.status, field, warning);
  return 0;
}

[[gnu::always_inline]] inline int64_t IntField(std::string_view value, std::string_view field,
                                               std::string_view warning) {
  if (int64_t v; ReadPlainDigits(value, v)) return v;
  return ReadIntField(value, field, warning);
}

// A decimal of the form digits[.digits] with at most 15 digits in all, the shape of a
// temperature: its value, which ParseFloat64 would give as well. Both the digits read as
// an integer (below 2^53) and the power of ten that scales them are exact doubles, so the
// one division is rounded correctly. False for any other text.
[[gnu::always_inline]] inline bool ReadPlainDecimal(std::string_view value, double& out) {
  static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (value.empty() || value.size() > 16) return false;
  int64_t mantissa = 0;
  size_t digits = 0;
  size_t point = std::string_view::npos;
  for (size_t i = 0; i < value.size(); ++i) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(value[i]) - '0');
    if (digit <= 9) {
      mantissa = mantissa * 10 + digit;
      ++digits;
    } else if (value[i] == '.' && point == std::string_view::npos && i > 0) {
      point = i;
    } else {
      return false;
    }
  }
  if (digits > 15 || point == value.size() - 1) return false;
  const size_t fraction = point == std::string_view::npos ? 0 : value.size() - point - 1;
  out = static_cast<double>(mantissa) / kPow10[fraction];
  return true;
}

[[gnu::noinline]] double ReadRealField(std::string_view value, std::string_view field) {
  const platform::FloatParse p = platform::ParseFloat64(value);
  if (p.ok()) return p.value;
  WarnField(value, p.status, field, kAttLogRealWarning);
  return 0.0;
}

[[gnu::always_inline]] inline double RealField(std::string_view value, std::string_view field) {
  if (double v; ReadPlainDecimal(value, v)) return v;
  return ReadRealField(value, field);
}

// "YYYY-MM-DD hh:mm:ss" as a wall-clock time, where the hour may also have one digit
// ("2024-01-05 8:31:00"); month, day, minute and second always have two. A failure names
// the text as given.
platform::Result<platform::Time> ParseTerminalTime(std::string_view text) {
  constexpr size_t kHourAt = 11;
  const bool oneDigitHour = text.size() > kHourAt + 1 && text[kHourAt - 1] == ' ' && text[kHourAt] >= '0' &&
                            text[kHourAt] <= '9' && text[kHourAt + 1] == ':';
  if (!oneDigitHour) return platform::ParseWallClock(text);
  std::string padded;
  padded.reserve(text.size() + 1);
  padded.append(text.substr(0, kHourAt)).append("0").append(text.substr(kHourAt));
  auto when = platform::ParseWallClock(padded);
  if (when.ok()) return when;
  return platform::ParseWallClock(text);
}

// Whether s has the shape: a digit wherever the shape has 'd', and the shape's own byte
// everywhere else (s and the shape have the same length).
inline bool MatchesShape(std::string_view s, std::string_view shape) {
  for (size_t i = 0; i < shape.size(); ++i) {
    const char c = s[i];
    if (shape[i] == 'd' ? static_cast<unsigned>(static_cast<unsigned char>(c) - '0') > 9 : c != shape[i]) return false;
  }
  return true;
}

// platform::DaysInMonth for a year of four digits, inline: it runs for every punch.
[[gnu::always_inline]] inline int DaysInMonthOf(int year, int month) {
  static constexpr int8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month != 2) return kDays[month - 1];
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return leap ? 29 : 28;
}

// The days from 1970-01-01 to a valid date of a year of four digits (0 to 9999), as
// platform::UnixFromCivil counts them. The year is counted from March (so that a leap
// day ends it) and shifted by 400 years (146097 days) to stay positive, which leaves
// plain unsigned arithmetic.
[[gnu::always_inline]] inline int64_t DaysSinceEpoch(int year, int month, int day) {
  constexpr int64_t kShiftDays = 146097;        // 400 years
  constexpr int64_t kEpochFromMarch0 = 719468;  // 0000-03-01 to 1970-01-01
  const auto y = static_cast<unsigned>(year + 400 - (month <= 2 ? 1 : 0));
  const auto m = static_cast<unsigned>(month);
  const unsigned dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + static_cast<unsigned>(day) - 1;
  const unsigned days = y * 365 + y / 4 - y / 100 + y / 400 + dayOfYear;
  return static_cast<int64_t>(days) - kShiftDays - kEpochFromMarch0;
}

// The Time of a date "YYYY-MM-DD" at date and a time "hh:mm:ss" at time whose digit
// places hold digits: true with the same Time that ParseTerminalTime gives for the joined
// text, false for fields out of range.
[[gnu::always_inline]] inline bool DigitsToTime(const char* date, const char* time, platform::Time& out) {
  const auto two = [](const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); };
  const int year = two(date) * 100 + two(date + 2);
  const int month = two(date + 5);
  const int day = two(date + 8);
  const int hour = two(time);
  const int minute = two(time + 3);
  const int second = two(time + 6);
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonthOf(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return false;
  }
  out = platform::Time{DaysSinceEpoch(year, month, day) * 86400 + hour * 3600 + minute * 60 + second, 0, 0};
  return true;
}

// The reading of a date "YYYY-MM-DD" and a time "hh:mm:ss" as terminals send nearly every
// punch, without joining them first: true with the same Time that ParseTerminalTime gives
// for the joined text. False for any other shape and for fields out of range, which then
// take the general reading (and its error).
inline bool ReadPlainDateAndTime(std::string_view date, std::string_view time, platform::Time& out) {
  return date.size() == 10 && time.size() == 8 && MatchesShape(date, "dddd-dd-dd") && MatchesShape(time, "dd:dd:dd") &&
         DigitsToTime(date.data(), time.data(), out);
}

// The stamp of an attendance line, "YYYY-MM-DD hh:mm:ss" and the tab after it, at s (20
// bytes): whether it has that shape. Every punch passes here, so the bytes are compared
// 16 at a time where the processor can.
[[gnu::always_inline]] inline bool IsStamp(const char* s) {
#if defined(__SSE2__)
  // Bytes 0 to 15 and 4 to 19: 0 where a digit belongs, else the separator.
  alignas(16) static constexpr char kHead[16] = {0, 0, 0, 0, '-', 0, 0, '-', 0, 0, ' ', 0, 0, ':', 0, 0};
  alignas(16) static constexpr char kTail[16] = {'-', 0, 0, '-', 0, 0, ' ', 0, 0, ':', 0, 0, ':', 0, 0, '\t'};
  const auto matches = [](const char* p, const char* places) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i separators = _mm_load_si128(reinterpret_cast<const __m128i*>(places));
    const __m128i digitPlace = _mm_cmpeq_epi8(separators, _mm_setzero_si128());
    // Bytes above 0x7F compare as negative, so they are never taken for digits.
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    const __m128i ok = _mm_or_si128(_mm_and_si128(digitPlace, digit),
                                    _mm_andnot_si128(digitPlace, _mm_cmpeq_epi8(bytes, separators)));
    return _mm_movemask_epi8(ok) == 0xFFFF;
  };
  return matches(s, kHead) && matches(s + 4, kTail);
#else
  return MatchesShape(std::string_view(s, 20), "dddd-dd-dd dd:dd:dd\t");
#endif
}

// Whether the first n bytes of line (n at most its size) are printable ASCII other than the
// space; the first 16 bytes are looked at together where the processor can.
[[gnu::always_inline]] inline bool IsPrintableWord(std::string_view line, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  if (line.size() >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data()));
    // Bytes above 0x7F compare as negative.
    const auto printable = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7F)))));
    const size_t head = n < 16 ? n : 16;
    const unsigned wanted = (1u << head) - 1;
    if ((printable & wanted) != wanted) return false;
    i = head;
  }
#endif
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

// The date and time fields joined by one space and read as ParseTerminalTime does; a small
// stack buffer serves the normal 19-character reading.
platform::Result<platform::Time> ParseDateAndTime(std::string_view date, std::string_view time) {
  if (platform::Time when; ReadPlainDateAndTime(date, time, when)) return when;
  char buf[40];
  const size_t len = date.size() + 1 + time.size();
  if (len <= sizeof buf) {
    std::memcpy(buf, date.data(), date.size());
    buf[date.size()] = ' ';
    std::memcpy(buf + date.size() + 1, time.data(), time.size());
    return ParseTerminalTime(std::string_view(buf, len));
  }
  std::string joined;
  joined.reserve(len);
  joined.append(date).append(" ").append(time);
  return ParseTerminalTime(joined);
}

// The number fields of an attendance line, Status to ConvTemperature, as ReadAttLog reads
// them: the integers read (with their warnings), the temperatures still as text.
struct NumberFields {
  size_t count = 0;           // fields: 2 to 8 (further fields are not read)
  int64_t ints[5];            // Status, Verify, Workcode, Reserved1, Reserved2
  bool maskFlag = false;      // the sixth field is "1"
  std::string_view reals[2];  // Temperature, ConvTemperature
};
constexpr size_t kNumberFields = 8;

// The number fields in the shape nearly every terminal sends them, read in one pass with
// nothing stored but the results: fields of ASCII digits separated by single tabs, at
// least two of them, the first six of 1 to 18 digits, the seventh and eighth of digits and
// decimal points; what follows the tab after the eighth is not read. Such fields split as
// SplitFields splits them and read as IntField reads them (never with a warning). False
// for any other text (out then holds nothing of use).
bool ReadTabbedDigitFields(std::string_view rest, NumberFields& out) {
  constexpr size_t kIntFields = 6;  // the mask flag is read as a number here, then compared
  const char* p = rest.data();
  const char* const end = p + rest.size();
  NumberFields& n = out;
  n.count = 0;
  while (true) {
    const char* const start = p;
    if (n.count < kIntFields) {
      uint64_t v = 0;
      for (unsigned digit; p != end && (digit = static_cast<unsigned char>(*p) - unsigned{'0'}) <= 9; ++p) {
        v = v * 10 + digit;
      }
      const auto len = static_cast<size_t>(p - start);
      if (len == 0 || len > 18) return false;
      if (n.count < 5) {
        n.ints[n.count] = static_cast<int64_t>(v);
      } else {
        n.maskFlag = len == 1 && v == 1;
      }
    } else {
      while (p != end && (static_cast<unsigned>(static_cast<unsigned char>(*p) - '0') <= 9 || *p == '.')) ++p;
      if (p == start) return false;
      n.reals[n.count - kIntFields] = std::string_view(start, static_cast<size_t>(p - start));
    }
    ++n.count;
    if (p == end) break;
    // A field ends at a tab (or at the end of the line).
    if (*p != '\t') return false;
    if (n.count == kNumberFields) break;
    if (++p == end) return false;
  }
  return n.count >= 2;
}

// The number fields of line from from on in any other shape: split by SplitFieldsFrom, each
// integer field read by IntField (with its warning, in field order). False, with nothing
// logged, for fewer than two fields.
[[gnu::noinline]] bool ReadSplitNumberFields(std::string_view line, size_t from, NumberFields& out) {
  static constexpr std::string_view kIntNames[] = {"Status", "Verify", "Workcode", "Reserved1", "Reserved2"};
  std::array<std::string_view, kNumberFields> fields;
  const size_t count = SplitFieldsFrom(line, from, fields);
  if (count < 2) return false;
  out.count = std::min(count, kNumberFields);
  for (size_t i = 0; i < std::min(out.count, std::size(kIntNames)); ++i) {
    out.ints[i] = IntField(fields[i], kIntNames[i], kAttLogIntWarning);
  }
  if (out.count > 5) out.maskFlag = fields[5] == "1";
  for (size_t i = 6; i < out.count; ++i) out.reals[i - 6] = fields[i];
  return true;
}

}  // namespace

bool ReadPlainAttLogLine(std::string_view line, size_t firstTab, model::AttendanceRecord& rec) {
  // PIN, tab, "YYYY-MM-DD hh:mm:ss", tab: the stamp and its tabs at fixed places.
  constexpr size_t kStampBytes = 19;
  const size_t stamp = firstTab + 1;
  if (firstTab == 0 || firstTab == std::string_view::npos || line.size() < stamp + kStampBytes + 1) return false;
  // Printable ASCII other than the space: the PIN is one field.
  if (!IsPrintableWord(line, firstTab)) return false;
  const char* const at = line.data() + stamp;
  platform::Time when;
  if (!IsStamp(at) || !DigitsToTime(at, at + 11, when)) return false;
  // Past the stamp, the number fields: nearly always digits between single tabs, read in
  // one pass; any other text is split and read field by field.
  const size_t rest = stamp + kStampBytes + 1;
  NumberFields numbers;
  if (!ReadTabbedDigitFields(line.substr(rest), numbers) && !ReadSplitNumberFields(line, rest, numbers)) {
    return false;
  }

  // From here on the line is read as ReadAttLog reads its fields (warnings included).
  rec.PIN.append(line.data(), firstTab);
  rec.DateTime = when;
  rec.Status = numbers.ints[0];
  rec.Verify = numbers.ints[1];
  if (numbers.count > 2) rec.Workcode = numbers.ints[2];
  if (numbers.count > 3) rec.Reserved1 = numbers.ints[3];
  if (numbers.count > 4) rec.Reserved2 = numbers.ints[4];
  if (numbers.count > 5) rec.MaskFlag = numbers.maskFlag;
  if (numbers.count > 6) rec.Temperature = RealField(numbers.reals[0], "Temperature");
  if (numbers.count > 7) rec.ConvTemperature = RealField(numbers.reals[1], "ConvTemperature");
  return true;
}

platform::Result<model::AttendanceRecord> fieldsToAttLog(std::span<const std::string_view> fields) {
  model::AttendanceRecord rec;
  if (platform::Error err = ReadAttLog(fields, rec)) return err;
  return rec;
}

platform::Error ReadAttLog(std::span<const std::string_view> fields, model::AttendanceRecord& rec) {
  if (fields.size() < 5) {
    return platform::Errorf("expected at least 5 whitespace-separated fields for ATTLOG, got {}", fields.size());
  }
  auto when = ParseDateAndTime(fields[1], fields[2]);
  if (!when.ok()) {
    return platform::Errorf("failed to parse attlog time '{} {}': {}", fields[1], fields[2], when.error());
  }
  rec.PIN.assign(fields[0]);
  rec.DateTime = when.value();
  rec.Status = IntField(fields[3], "Status", kAttLogIntWarning);
  rec.Verify = IntField(fields[4], "Verify", kAttLogIntWarning);
  if (fields.size() > 5) rec.Workcode = IntField(fields[5], "Workcode", kAttLogIntWarning);
  if (fields.size() > 6) rec.Reserved1 = IntField(fields[6], "Reserved1", kAttLogIntWarning);
  if (fields.size() > 7) rec.Reserved2 = IntField(fields[7], "Reserved2", kAttLogIntWarning);
  if (fields.size() > 8) rec.MaskFlag = fields[8] == "1";
  if (fields.size() > 9) rec.Temperature = RealField(fields[9], "Temperature");
  if (fields.size() > 10) rec.ConvTemperature = RealField(fields[10], "ConvTemperature");
  return platform::Error();
}

platform::Result<model::OperationLog> fieldsToOpLog(std::span<const std::string_view> fields) {
  if (fields.size() < 7) {
    return platform::Errorf("expected at least 7 tab-separated fields for OPLOG, got {}", fields.size());
  }
  auto when = ParseTerminalTime(fields[2]);
  if (!when.ok()) return platform::Errorf("failed to parse opTime '{}': {}", fields[2], when.error());
  model::OperationLog op;
  op.Type = IntField(fields[0], "Type", kOpLogIntWarning);
  op.Who = IntField(fields[1], "Who", kOpLogIntWarning);
  op.Time = when.value();
  op.Value1 = IntField(fields[3], "Value1", kOpLogIntWarning);
  op.Value2 = IntField(fields[4], "Value2", kOpLogIntWarning);
  op.Value3 = IntField(fields[5], "Value3", kOpLogIntWarning);
  op.Reserved = IntField(fields[6], "Reserved", kOpLogIntWarning);
  return op;
}

}  // namespace protocol
