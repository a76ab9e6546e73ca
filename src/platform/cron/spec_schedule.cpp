#include "platform/cron/spec_schedule.h"

namespace platform::cron {

namespace {

bool Has(uint64_t bits, int64_t value) { return (bits >> value) & 1U; }

CivilTime CivilOf(int64_t local) { return ToCivil(Time::FromUnix(local)); }

}  // namespace

bool SpecSchedule::DayMatches(const CivilTime& c) const {
  bool dom = Has(f_.dayOfMonth, c.day);
  bool dow = Has(f_.dayOfWeek, c.weekday);
  if ((f_.dayOfMonth & kStarBit) != 0 || (f_.dayOfWeek & kStarBit) != 0) return dom && dow;
  return dom || dow;
}

std::optional<int64_t> SpecSchedule::NextLocal(int64_t local, int64_t yearLimit) const {
  CivilTime c = CivilOf(local);
  // Each step moves to the start of the next month, day, hour, minute or second, so the
  // search restarts with every smaller field at its lowest value.
  while (c.year <= yearLimit) {
    if (!Has(f_.month, c.month)) {
      c = CivilOf(UnixFromCivil(c.year, c.month + 1, 1, 0, 0, 0));
    } else if (!DayMatches(c)) {
      c = CivilOf(UnixFromCivil(c.year, c.month, c.day + 1, 0, 0, 0));
    } else if (!Has(f_.hour, c.hour)) {
      c = CivilOf(UnixFromCivil(c.year, c.month, c.day, c.hour + 1, 0, 0));
    } else if (!Has(f_.minute, c.minute)) {
      c = CivilOf(UnixFromCivil(c.year, c.month, c.day, c.hour, c.minute + 1, 0));
    } else if (!Has(f_.second, c.second)) {
      c = CivilOf(UnixFromCivil(c.year, c.month, c.day, c.hour, c.minute, c.second + 1));
    } else {
      return UnixFromCivil(c.year, c.month, c.day, c.hour, c.minute, c.second);
    }
  }
  return std::nullopt;
}

Time SpecSchedule::Next(const Time& t) const {
  // The zone's history is walked one stretch of constant offset at a time; within a
  // stretch local readings map one-to-one onto instants.
  int64_t u = t.sec + 1;
  const int64_t yearLimit = CivilOf(u + SegmentAt(zone_, u).offset).year + 5;
  while (true) {
    const ZoneSegment seg = SegmentAt(zone_, u);
    const ZoneSegment prev = SegmentAt(zone_, seg.begin - 1);
    if (fixedTime_ && u == seg.begin && prev.offset < seg.offset) {
      // The clock jumped forward at u: a fixed time among the skipped readings runs now.
      std::optional<int64_t> skipped = NextLocal(seg.begin + prev.offset, yearLimit);
      if (skipped && *skipped < seg.begin + seg.offset) return Time::FromUnix(seg.begin, 0, seg.offset);
    }
    std::optional<int64_t> local = NextLocal(u + seg.offset, yearLimit);
    if (!local) return Time{};
    if (*local >= seg.end + seg.offset) {  // not within this stretch
      u = seg.end;
      continue;
    }
    if (fixedTime_ && prev.offset > seg.offset && *local < seg.begin + prev.offset) {
      // The previous stretch already showed this reading (the second pass of a repeated
      // hour) and it has had its run: look again from the end of the repeated readings.
      u = seg.begin + (prev.offset - seg.offset);
      continue;
    }
    return Time::FromUnix(*local - seg.offset, 0, seg.offset);
  }
}

}  // namespace platform::cron
