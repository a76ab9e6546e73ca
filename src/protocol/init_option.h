#pragma once
// The option line of registration and upload bodies: "Key=Value".
//
// Thread-safety: pure function.
#include <map>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace protocol {

// Splits line at its first "=" and trims both sides: a map with the one entry key to
// value (the value may be empty). A line without "=" or with an empty key fails with
// "invalid init option format: %s" (the whole line).
platform::Result<std::map<std::string, std::string>> parseInitOptionLine(std::string_view line);

}  // namespace protocol
