/*
 * Turns text into typed scalars by trying one notation after another. ResolvePlainScalar drives
 * the order null, boolean, integer, float, special float, and falls back to text, so no input is
 * an error there. ParseIntLiteral does its own digit arithmetic to tell bad syntax from a value
 * out of range, and ParseBoolLiteral accepts a wider set of spellings than the YAML resolution
 * does.
 */
#include "platform/config/scalar.h"

#include <limits>
#include <string>

namespace platform::config {

namespace {

// Letters count from 10 up to 35, and 99 stands for any other character; the caller's test against
// the base rejects both kinds when they do not fit, such as 'g' (16) in base 16.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// A float written the YAML way: [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool LooksLikeYamlFloat(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t intDigits = 0;
  while (i < s.size() && IsDecimalDigit(s[i])) ++i, ++intDigits;
  size_t fracDigits = 0;
  bool point = i < s.size() && s[i] == '.';
  if (point) {
    ++i;
    while (i < s.size() && IsDecimalDigit(s[i])) ++i, ++fracDigits;
  }
  // Needs a digit on at least one side of the point: "5." and ".5" pass, while "." and "-" do not.
  if (intDigits == 0 && fracDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < s.size() && IsDecimalDigit(s[i])) ++i, ++expDigits;
    // An exponent mark without digits makes the whole text no float, so "1e" and "1e+" stay text.
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

std::optional<double> YamlSpecialFloat(std::string_view s) {
  std::string_view body = s;
  double sign = 1;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    if (body[0] == '-') sign = -1;
    body.remove_prefix(1);
  }
  if (body == ".inf" || body == ".Inf" || body == ".INF") {
    return sign * std::numeric_limits<double>::infinity();
  }
  // Compares s and not body, so a signed "-.nan" is not a float, whereas "-.inf" is.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

}  // namespace

IntParse ParseIntLiteral(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  bool prefixed = false;  // an underscore may follow a base prefix directly
  // A lone "0" is too short for this branch and is read as decimal zero.
  if (s.size() >= 2 && s[0] == '0') {
    char p = s[1];
    if (p == 'x' || p == 'X') {
      base = 16, prefixed = true, s.remove_prefix(2);
    } else if (p == 'o' || p == 'O') {
      base = 8, prefixed = true, s.remove_prefix(2);
    } else if (p == 'b' || p == 'B') {
      base = 2, prefixed = true, s.remove_prefix(2);
    } else {
      // Drops only the zero: "0644" leaves "644", which is 6*64 + 4*8 + 4 = 420. "09" is a syntax
      // error, as 9 is no octal digit.
      base = 8, prefixed = true, s.remove_prefix(1);
    }
  }
  const IntParse syntax{0, NumStatus::kSyntax};
  if (s.empty()) return syntax;

  // Magnitude limit: 2^63 for negative numbers, 2^63-1 otherwise.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  bool overflow = false;
  bool prevDigit = prefixed;  // what an underscore needs before it
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      // An underscore must stand between digits or straight after a prefix: "1_000" and "0x_1F"
      // pass, "_1", "1__0" and "1_" fail.
      if (!prevDigit || i + 1 == s.size()) return syntax;
      prevDigit = false;
      continue;
    }
    int d = DigitValue(s[i]);
    if (d >= base) return syntax;
    prevDigit = true;
    // Tests magnitude * base + d > limit without computing it, since the product could wrap. For a
    // positive decimal ending in 8, (limit - 8) / 10 is 922337203685477579, so
    // "9223372036854775808" overflows at its last digit.
    if (magnitude > (limit - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
      overflow = true;
      // Keeps scanning after an overflow, so that a bad character further on still gives a syntax
      // error rather than a range error.
      continue;
    }
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (overflow) {
    return IntParse{negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max(),
                    NumStatus::kRange};
  }
  if (negative) {
    // 2^63 has no positive int64_t counterpart, so negating it after the cast would overflow; the
    // minimum is returned directly.
    return IntParse{magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                                     : -static_cast<int64_t>(magnitude),
                    NumStatus::kOk};
  }
  return IntParse{static_cast<int64_t>(magnitude), NumStatus::kOk};
}

std::optional<bool> ParseBoolLiteral(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "true" || text == "TRUE" || text == "True") {
    return true;
  }
  if (text == "0" || text == "f" || text == "F" || text == "false" || text == "FALSE" || text == "False") {
    return false;
  }
  return std::nullopt;
}

Value ResolvePlainScalar(std::string_view text) {
  std::string original(text);
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return Value();
  if (text == "true" || text == "True" || text == "TRUE") return Value::Bool(true, original);
  if (text == "false" || text == "False" || text == "FALSE") return Value::Bool(false, original);
  // Must come before the float test, which also matches plain digits. An integer out of range is
  // not ok and falls through, so "9223372036854775808" becomes a float.
  if (IntParse i = ParseIntLiteral(text); i.ok()) return Value::Int(i.value, original);
  if (LooksLikeYamlFloat(text)) {
    FloatParse f = ParseFloat64(text);
    return Value::Float(f.value, original);
  }
  if (auto special = YamlSpecialFloat(text)) return Value::Float(*special, original);
  return Value::Text(original);
}

}  // namespace platform::config
