#pragma once
// Reading cron expressions.
//
// Six fields separated by blanks: second (0-59), minute (0-59), hour (0-23), day of month
// (1-31), month (1-12 or JAN-DEC), day of week (0-6 or SUN-SAT, 0 = Sunday); names in any
// case. Each field is a comma-separated list of "*" or "?" (every value), a number, a
// range a-b, and steps */n, a-b/n or a/n (a to the field's maximum).
//
// Or one of the descriptors "@yearly" / "@annually" (0 0 0 1 1 *), "@monthly"
// (0 0 0 1 * *), "@weekly" (0 0 0 * * 0), "@daily" / "@midnight" (0 0 0 * * *), "@hourly"
// (0 0 * * * *), or "@every <duration>" ("@every 1h30m"; whole seconds, at least one).
//
// The expression is read in `zone` unless it starts with "TZ=<zone> " or
// "CRON_TZ=<zone> " naming an IANA zone.
//
// Errors say why, e.g. "expected exactly 6 fields, found 5: [0 */5 * * *]",
// "end of range (60) above maximum (59): 0-60", "unrecognized descriptor: @often",
// "provided bad location Mars/Base: unknown time zone Mars/Base".
//
// Thread-safety: pure function.
#include <memory>
#include <string_view>

#include "platform/base/result.h"
#include "platform/cron/schedule.h"
#include "platform/cron/zone.h"

namespace platform::cron {

Result<std::shared_ptr<const Schedule>> Parse(std::string_view spec, Zone zone = LocalZone());

}  // namespace platform::cron
