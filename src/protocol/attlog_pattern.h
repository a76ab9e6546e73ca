#pragma once
// The shape of an attendance line, matched by hand in one pass: exactly the regular
// expression
//
//   ^[^\t]+\t\d{4}-\d{2}-\d{2}\s\d{2}:\d{2}:\d{2}\t.*
//
// with \d an ASCII digit and \s one of tab, line feed, form feed, carriage return and
// space: one or more characters other than a tab, a tab, a date dddd-dd-dd, one such
// white-space character, a time dd:dd:dd, a tab, then anything.
//
// Thread-safety: pure function.
#include <string_view>

namespace protocol {

inline constexpr std::string_view kAttLogPattern = "^[^\\t]+\\t\\d{4}-\\d{2}-\\d{2}\\s\\d{2}:\\d{2}:\\d{2}\\t.*";

bool MatchesAttLogPattern(std::string_view line);
// The same for a caller that has already found the line's first tab (npos when there is
// none).
bool MatchesAttLogPattern(std::string_view line, size_t firstTab);

}  // namespace protocol
