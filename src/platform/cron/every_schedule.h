#pragma once
// "@every <duration>": runs a fixed time apart, counted from the time Next is given.
//
// Thread-safety: immutable.
#include "platform/base/duration.h"
#include "platform/cron/schedule.h"

namespace platform::cron {

class EverySchedule final : public Schedule {
 public:
  // The delay is cut to whole seconds; below one second it is one second.
  explicit EverySchedule(Duration delay);

  // t plus the delay, at the whole second (the fraction of t is dropped).
  Time Next(const Time& t) const override;
  Duration delay() const noexcept { return delay_; }

 private:
  Duration delay_;
};

}  // namespace platform::cron
