#pragma once
// A schedule: the rule that gives the next run time after a given time.
//
// Thread-safety: schedules are immutable; Next may be called from any thread.
#include "platform/base/time.h"

namespace platform::cron {

class Schedule {
 public:
  virtual ~Schedule() = default;
  // The first run time strictly after t, at a whole second; the zero Time when there is
  // none within five years.
  virtual Time Next(const Time& t) const = 0;
};

}  // namespace platform::cron
