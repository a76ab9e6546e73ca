/*
 * Keeps the delay at one second or more, so that Next gives a time later than its argument.
 */
#include "platform/cron/every_schedule.h"

#include <chrono>

namespace platform::cron {

EverySchedule::EverySchedule(Duration delay) {
  using std::chrono::seconds;
  delay_ = delay < seconds(1) ? Duration(seconds(1)) : Duration(std::chrono::floor<seconds>(delay));
}

Time EverySchedule::Next(const Time& t) const {
  return Time::FromUnix(t.sec, 0, t.offset).Add(delay_);
}

}  // namespace platform::cron
