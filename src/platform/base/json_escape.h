#pragma once
// Quoting text as a JSON string: control characters escaped, invalid UTF-8 replaced by
// U+FFFD, U+2028 and U+2029 escaped, and with htmlSafe also <, > and & written as
// \u003c, \u003e and \u0026. Shared by the JSON writer and the log writers.
// Thread-safety: pure function.
#include <string>
#include <string_view>

namespace platform {

// Appends s as a quoted JSON string to out.
void AppendJSONQuoted(std::string& out, std::string_view s, bool htmlSafe = true);

// The length of the longest prefix of s that AppendJSONQuoted copies as it stands (ASCII
// other than the characters it escapes); s.size() when s needs no escaping at all.
size_t PlainJSONPrefix(std::string_view s, bool htmlSafe = true);

}  // namespace platform
