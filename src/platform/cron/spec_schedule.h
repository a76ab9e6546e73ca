#pragma once
// A schedule of six cron fields (second, minute, hour, day of month, month, day of
// week) read in a time zone.
//
// Each field is a set of allowed values held as bits. Day of month and day of week
// combine as in the classic cron: when both are restricted (neither written as "*" or
// "?"), a day matches when either matches; otherwise both must match.
//
// Daylight-saving changes. A schedule whose minute or hour field is a wildcard ("*", "?",
// "*/n") follows the clock as it reads: it runs whenever the local reading matches, so it
// runs in both passes of a repeated hour and not at all in a skipped one. A fixed-time
// schedule (minute and hour both given) runs once per matching local time: in a repeated
// hour only on the first pass, and a time in a skipped hour runs once at the end of the
// gap (02:30 on a day that jumps from 02:00 to 03:00 runs at 03:00).
//
// Thread-safety: immutable.
#include <cstdint>
#include <optional>

#include "platform/base/time.h"
#include "platform/cron/schedule.h"
#include "platform/cron/zone.h"

namespace platform::cron {

class SpecSchedule final : public Schedule {
 public:
  // Bit n set: value n allowed. kStarBit marks a field written as "*" or "?".
  static constexpr uint64_t kStarBit = uint64_t{1} << 63;
  struct Fields {
    uint64_t second, minute, hour, dayOfMonth, month, dayOfWeek;
  };

  // fixedTime: minute and hour were both written without a wildcard.
  SpecSchedule(Fields fields, Zone zone, bool fixedTime) : f_(fields), zone_(zone), fixedTime_(fixedTime) {}

  Time Next(const Time& t) const override;

  const Fields& fields() const noexcept { return f_; }

 private:
  // The first local reading (seconds since the epoch as if UTC) at or after `local` that
  // matches every field, in a year not after yearLimit.
  std::optional<int64_t> NextLocal(int64_t local, int64_t yearLimit) const;
  bool DayMatches(const CivilTime& c) const;

  Fields f_;
  Zone zone_;
  bool fixedTime_;
};

}  // namespace platform::cron
