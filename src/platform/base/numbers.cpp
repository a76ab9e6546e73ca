/*
 * Parses whole texts as decimal numbers, reporting through a status rather than an exception.
 * Input left over after the number is a syntax error, and a value out of range comes back as the
 * nearest limit, or as a signed infinity for floating point. The strict variant turns a failed
 * status into an Error and drops that value.
 */
#include "platform/base/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace platform {

IntParse ParseInt64(std::string_view s) {
  IntParse r;
  size_t i = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) {
    r.status = NumStatus::kSyntax;
    return r;
  }
  constexpr uint64_t kPosMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The negative side reaches one further, to 9223372036854775808.
  const uint64_t limit = neg ? kPosMax + 1 : kPosMax;
  uint64_t v = 0;
  bool range = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') {
      r.status = NumStatus::kSyntax;
      return r;
    }
    // Scanning goes on after an overflow, because a later bad character must still turn the result
    // into a syntax error.
    if (!range) {
      uint64_t d = static_cast<uint64_t>(c - '0');
      // Tests v * 10 + d against limit without computing it: with v at 922337203685477580, a final
      // 8 is out of range for a positive number but fits a negative one.
      if (v > (limit - d) / 10) {
        range = true;
      } else {
        v = v * 10 + d;
      }
    }
  }
  if (range) {
    r.status = NumStatus::kRange;
    r.value = neg ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return r;
  }
  // Negating in unsigned arithmetic also handles the magnitude of the minimum, which int64_t
  // cannot hold as a positive value.
  r.value = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return r;
}

Result<int64_t> ParseInt64Strict(std::string_view text) {
  IntParse p = ParseInt64(text);
  if (!p.ok()) return NumError(text, p.status);
  return p.value;
}

UintParse ParseUint64(std::string_view s) {
  UintParse r;
  if (s.empty()) {
    r.status = NumStatus::kSyntax;
    return r;
  }
  for (char c : s) {
    if (c < '0' || c > '9') {
      // Clears the digits gathered so far, so a syntax error carries the value 0.
      r = UintParse{0, NumStatus::kSyntax};
      return r;
    }
    uint64_t d = static_cast<uint64_t>(c - '0');
    if (r.status == NumStatus::kOk) {
      if (r.value > (std::numeric_limits<uint64_t>::max() - d) / 10) {
        r.status = NumStatus::kRange;
        r.value = std::numeric_limits<uint64_t>::max();
      } else {
        r.value = r.value * 10 + d;
      }
    }
  }
  return r;
}

FloatParse ParseFloat64(std::string_view s) {
  FloatParse r;
  std::string_view body = s;
  bool neg = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  // from_chars accepts a minus of its own, so without this test "+-5" would pass.
  if (body.empty() || body[0] == '+' || body[0] == '-') {
    r.status = NumStatus::kSyntax;
    return r;
  }
  double v = 0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (ptr != body.data() + body.size() || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
    r.status = NumStatus::kSyntax;
    return r;
  }
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves v unchanged on overflow and underflow; tell them apart by the exponent.
    std::string copy(body);
    // strtod needs a terminated string, hence the copy. "1e400" gives infinity and a range error,
    // while "1e-400" gives 0 and is accepted.
    double approx = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(approx)) {
      r.status = NumStatus::kRange;
      v = std::numeric_limits<double>::infinity();
    } else {
      v = approx;  // underflow to a denormal or zero is accepted
    }
  }
  r.value = neg ? -v : v;
  return r;
}

Error NumError(std::string_view text, NumStatus status) {
  return Errorf("parsing \"{}\": {}", text, status == NumStatus::kRange ? "value out of range" : "invalid syntax");
}

}  // namespace platform
