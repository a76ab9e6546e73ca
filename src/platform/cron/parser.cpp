/*
 * Compiles a cron expression into a Schedule. Parse first takes off an optional time zone, then
 * sends "@" forms to ParseDescriptor and splits anything else into six fields, seconds first.
 * ParseField joins the comma-separated elements that ParseRange turns into bit masks, in which bit
 * n means that the value n matches. Both routes end in a SpecSchedule, except "@every", which
 * gives an EverySchedule. The first error ends the parse.
 */
#include "platform/cron/parser.h"

#include <array>
#include <span>
#include <string>
#include <vector>

#include "platform/base/duration.h"
#include "platform/base/numbers.h"
#include "platform/base/strings.h"
#include "platform/cron/every_schedule.h"
#include "platform/cron/spec_schedule.h"

namespace platform::cron {

namespace {

// The limits are inclusive and stay below 63, so that a field's values fit one 64-bit mask.
struct Bounds {
  int64_t min, max;
  std::span<const std::string_view> names;  // names[i] stands for min + i
};

// Names must be lower-case, because ParseNumberOrName lower-cases the text before comparing.
constexpr std::array<std::string_view, 12> kMonthNames = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::array<std::string_view, 7> kDayNames = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

constexpr Bounds kSeconds{0, 59, {}};
constexpr Bounds kMinutes{0, 59, {}};
constexpr Bounds kHours{0, 23, {}};
constexpr Bounds kDaysOfMonth{1, 31, {}};
constexpr Bounds kMonths{1, 12, kMonthNames};
// Sunday is 0 only; a 7 is above the maximum and is rejected.
constexpr Bounds kDaysOfWeek{0, 6, kDayNames};

Result<int64_t> ParseNumber(std::string_view text) {
  IntParse p = ParseInt64(text);
  if (!p.ok()) return Errorf("failed to parse int from {}: {}", text, NumError(text, p.status).Text());
  if (p.value < 0) return Errorf("negative number ({}) not allowed: {}", p.value, text);
  return p.value;
}

// Names are tried first and count from the field's minimum: "Mon" gives 0 + 1 = 1, "jan" gives 1 +
// 0 = 1. Fields without names go straight to the number.
Result<int64_t> ParseNumberOrName(std::string_view text, const Bounds& b) {
  const std::string lower = ToLowerASCII(text);
  for (size_t i = 0; i < b.names.size(); ++i) {
    if (b.names[i] == lower) return b.min + static_cast<int64_t>(i);
  }
  return ParseNumber(text);
}

// Values low, low+step, ... up to high (0 <= low <= high <= 62, step >= 1) as bits.
uint64_t Bits(int64_t low, int64_t high, int64_t step) {
  uint64_t bits = 0;
  for (int64_t v = low; v <= high; v += step) {
    bits |= uint64_t{1} << v;
    // Leaves before v += step could overflow, as a step may be as large as int64_t allows.
    if (step > high - v) break;
  }
  return bits;
}

// One element of a field's list: "*", "?", "a", "a-b", with an optional "/step".
Result<uint64_t> ParseRange(std::string_view expr, const Bounds& b) {
  std::vector<std::string_view> rangeAndStep = Split(expr, "/");
  if (rangeAndStep.size() > 2) return Errorf("too many slashes: {}", expr);
  std::vector<std::string_view> lowAndHigh = Split(rangeAndStep[0], "-");
  if (lowAndHigh.size() > 2) return Errorf("too many hyphens: {}", expr);

  int64_t low = 0;
  int64_t high = 0;
  uint64_t extra = 0;
  if (lowAndHigh[0] == "*" || lowAndHigh[0] == "?") {
    if (lowAndHigh.size() == 2) return Errorf("a wildcard cannot start a range: {}", expr);
    low = b.min;
    high = b.max;
    // Marks a wildcard apart from its values, so that "*" differs from a full range written out,
    // such as "0-59".
    extra = SpecSchedule::kStarBit;
  } else {
    Result<int64_t> l = ParseNumberOrName(lowAndHigh[0], b);
    if (!l) return l.error();
    low = high = *l;
    if (lowAndHigh.size() == 2) {
      Result<int64_t> h = ParseNumberOrName(lowAndHigh[1], b);
      if (!h) return h.error();
      high = *h;
    }
  }

  int64_t step = 1;
  if (rangeAndStep.size() == 2) {
    Result<int64_t> s = ParseNumber(rangeAndStep[1]);
    if (!s) return s.error();
    step = *s;
    // For minutes, "10/15" runs from 10 to 59 and gives 10, 25, 40, 55. A written range such as
    // "10-30/15" keeps its own end and gives 10, 25.
    if (lowAndHigh.size() == 1 && extra == 0) high = b.max;  // "a/n": from a to the maximum
    if (step > 1) extra = 0;
  }

  // These checks must pass before Bits runs: it shifts by the values themselves, and a step of 0
  // would keep its loop from ending.
  if (low < b.min) return Errorf("beginning of range ({}) below minimum ({}): {}", low, b.min, expr);
  if (high > b.max) return Errorf("end of range ({}) above maximum ({}): {}", high, b.max, expr);
  // Ranges do not wrap round: "fri-mon" is 5 to 1 and fails.
  if (low > high) return Errorf("beginning of range ({}) beyond end of range ({}): {}", low, high, expr);
  if (step == 0) return Errorf("step of range should be a positive number: {}", expr);
  return Bits(low, high, step) | extra;
}

Result<uint64_t> ParseField(std::string_view field, const Bounds& b) {
  uint64_t bits = 0;
  bool any = false;
  for (std::string_view expr : Split(field, ",")) {
    // Empty elements are skipped, so "1,,3" sets bits 1 and 3 (mask 10); a field of nothing but
    // commas fails below.
    if (expr.empty()) continue;
    Result<uint64_t> r = ParseRange(expr, b);
    if (!r) return r.error();
    bits |= *r;
    any = true;
  }
  if (!any) return Errorf("empty list: {}", field);
  return bits;
}

bool IsWildcard(std::string_view field) { return !field.empty() && (field[0] == '*' || field[0] == '?'); }

Result<std::shared_ptr<const Schedule>> Spec(const SpecSchedule::Fields& f, Zone zone, bool fixedTime) {
  return std::shared_ptr<const Schedule>(std::make_shared<SpecSchedule>(f, zone, fixedTime));
}

// Descriptors are matched exactly as written, so "@Daily" is not recognized. The zone goes into
// the calendar forms; "@every" has no use for it.
Result<std::shared_ptr<const Schedule>> ParseDescriptor(std::string_view d, Zone zone) {
  constexpr uint64_t kAll = SpecSchedule::kStarBit;
  const uint64_t allHours = Bits(0, 23, 1) | kAll;
  const uint64_t allDays = Bits(1, 31, 1) | kAll;
  const uint64_t allMonths = Bits(1, 12, 1) | kAll;
  const uint64_t allWeekdays = Bits(0, 6, 1) | kAll;
  // Bit 0 is the value 0 (second, minute, hour, Sunday); bit 1 the first day or month.
  if (d == "@yearly" || d == "@annually") return Spec({1, 1, 1, 1 << 1, 1 << 1, allWeekdays}, zone, true);
  if (d == "@monthly") return Spec({1, 1, 1, 1 << 1, allMonths, allWeekdays}, zone, true);
  // The last field, 1, is bit 0, so this runs on Sundays at 00:00:00.
  if (d == "@weekly") return Spec({1, 1, 1, allDays, allMonths, 1}, zone, true);
  if (d == "@daily" || d == "@midnight") return Spec({1, 1, 1, allDays, allMonths, allWeekdays}, zone, true);
  // The time is not fixed here because the hour matches every value, in line with the rule in
  // Parse.
  if (d == "@hourly") return Spec({1, 1, allHours, allDays, allMonths, allWeekdays}, zone, false);

  constexpr std::string_view kEvery = "@every ";
  if (HasPrefix(d, kEvery)) {
    Result<Duration> delay = ParseDuration(d.substr(kEvery.size()));
    if (!delay) return Errorf("failed to parse duration {}: {}", d, delay.error().Text());
    // Zero and negative delays are refused here, since EverySchedule would quietly turn them into
    // one second. "500ms" passes and does become one second.
    if (delay->count() <= 0) return Errorf("duration must be positive: {}", d);
    return std::shared_ptr<const Schedule>(std::make_shared<EverySchedule>(*delay));
  }
  return Errorf("unrecognized descriptor: {}", d);
}

}  // namespace

Result<std::shared_ptr<const Schedule>> Parse(std::string_view spec, Zone zone) {
  if (spec.empty()) return Error::New("empty spec string");

  // Handled before the "@" test, so that "TZ=UTC @daily" works. The name lies between "=" and the
  // first space, and the zone found replaces the one passed in.
  if (HasPrefix(spec, "TZ=") || HasPrefix(spec, "CRON_TZ=")) {
    size_t space = spec.find(' ');
    if (space == std::string_view::npos) return Errorf("missing expression after the time zone: {}", spec);
    size_t eq = spec.find('=');
    std::string_view name = spec.substr(eq + 1, space - eq - 1);
    Result<Zone> loaded = LoadZone(name);
    if (!loaded) return Errorf("provided bad location {}: {}", name, loaded.error().Text());
    zone = *loaded;
    spec = TrimSpace(spec.substr(space));
  }

  if (HasPrefix(spec, "@")) return ParseDescriptor(spec, zone);

  std::vector<std::string_view> fields = Fields(spec);
  if (fields.size() != 6) {
    std::vector<std::string> parts(fields.begin(), fields.end());
    return Errorf("expected exactly 6 fields, found {}: [{}]", fields.size(), Join(parts, " "));
  }
  // The order fixes what each position means: in "0 30 4 * * *" the second is 0, the minute 30 and
  // the hour 4.
  const Bounds* bounds[6] = {&kSeconds, &kMinutes, &kHours, &kDaysOfMonth, &kMonths, &kDaysOfWeek};
  uint64_t bits[6] = {};
  for (size_t i = 0; i < 6; ++i) {
    Result<uint64_t> b = ParseField(fields[i], *bounds[i]);
    if (!b) return b.error();
    bits[i] = *b;
  }
  bool fixedTime = !IsWildcard(fields[1]) && !IsWildcard(fields[2]);
  return Spec({bits[0], bits[1], bits[2], bits[3], bits[4], bits[5]}, zone, fixedTime);
}

}  // namespace platform::cron
