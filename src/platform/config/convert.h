#pragma once
// Conversions between configuration values and the field types of configuration
// records. Text is converted leniently because environment variables and flags only ever
// give text: "true"/"1" for booleans, integer literals (also 0x.., 0o.., leading-0 octal),
// durations such as "30s" or "1h30m" (a bare number counts nanoseconds), and lists as
// one comma-separated text. A null value gives the field's zero value.
//
// Every Convert returns an empty Error on success; on failure the field is left as it
// was and the error says what could not be converted.
//
// Thread-safety: pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/duration.h"
#include "platform/base/error.h"
#include "platform/config/value.h"

namespace platform::config {

Error Convert(const Value& v, bool& out);
Error Convert(const Value& v, int64_t& out);
Error Convert(const Value& v, uint32_t& out);
Error Convert(const Value& v, std::string& out);
Error Convert(const Value& v, Duration& out);
// A sequence of scalars, or one text split at every comma (no trimming; "" gives no
// items); any other scalar gives a one-item list.
Error Convert(const Value& v, std::vector<std::string>& out);
// A free-form map as it is (keys lower-case); null gives an absent value.
Error Convert(const Value& v, std::optional<Value>& out);

// The value that a field's content converts back from (used to install defaults).
Value ToValue(bool b);
Value ToValue(int64_t i);
Value ToValue(uint32_t u);
Value ToValue(const std::string& s);
Value ToValue(Duration d);
Value ToValue(const std::vector<std::string>& list);

}  // namespace platform::config
