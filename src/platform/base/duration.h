#pragma once
// Durations and their text forms as the configuration and the logs use them.
// Thread-safety: pure functions.
#include <chrono>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace platform {

using Duration = std::chrono::nanoseconds;

// Strict duration text: an optional sign, then one or more number+unit pairs ("300ms",
// "1h30m", "1.5h", "2h45m10s"); units ns, us (µs), ms, s, m, h. "0" alone is allowed.
Result<Duration> ParseDuration(std::string_view text);

// Lenient form used for configuration values: a text without any unit letter is a count
// of nanoseconds ("1500" is 1.5µs); everything else as ParseDuration.
Result<Duration> ParseConfigDuration(std::string_view text);

// The conventional text form: "1h30m0s", "1.5s", "300ms", "0s".
std::string FormatDuration(Duration d);

}  // namespace platform
