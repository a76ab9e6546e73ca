#pragma once
// Reading scalars written as text: integer and boolean literals, and the resolution of an
// unquoted YAML scalar to null, boolean, integer, float or text.
// Thread-safety: pure functions.
#include <optional>
#include <string_view>

#include "platform/base/numbers.h"
#include "platform/config/value.h"

namespace platform::config {

// An integer literal: optional sign, then decimal digits, or a base prefix 0x / 0o / 0b
// (either case), or a leading 0 for octal ("0644" is 420). Single underscores may separate
// digits ("1_000"). Out-of-range values report kRange.
IntParse ParseIntLiteral(std::string_view text);

// "1", "t", "T", "true", "TRUE", "True" and "0", "f", "F", "false", "FALSE", "False".
std::optional<bool> ParseBoolLiteral(std::string_view text);

// An unquoted YAML scalar: "", "~", "null" (any of its three spellings) is null;
// true/false (lower, title or upper case) are booleans; integer literals are integers;
// decimal numbers with a point or exponent and .inf/.nan are floats; anything else is
// text. Every resolved value keeps its original text.
Value ResolvePlainScalar(std::string_view text);

}  // namespace platform::config
