#pragma once
// Time zones for schedules, from the system's zone database (IANA names such as
// "Europe/Madrid").
//
// Thread-safety: every function may be called from any thread; zones are immutable and
// live for the whole process.
#include <date/tz.h>

#include <cstdint>
#include <string_view>

#include "platform/base/result.h"

namespace platform::cron {

// A zone of the system database; nullptr stands for UTC.
using Zone = const date::time_zone*;

// "" and "UTC" give UTC, "Local" the machine's zone, anything else the named zone.
// Error: "unknown time zone <name>".
Result<Zone> LoadZone(std::string_view name);

// The machine's zone: the one the TZ variable names when it is set (a leading ':' is
// ignored; an empty or unknown name gives UTC, as the C library does), else the system
// setting (/etc/localtime), else UTC. Determined once per process.
Zone LocalZone();

// A stretch of time in which a zone keeps one offset from UTC: [begin, end) in Unix
// seconds, offset in seconds east of UTC.
struct ZoneSegment {
  int64_t begin;
  int64_t end;
  int32_t offset;
};
ZoneSegment SegmentAt(Zone zone, int64_t unixSeconds);

}  // namespace platform::cron
