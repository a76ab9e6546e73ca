#pragma once
// Reading numbers from text the way the project's formats define them.
// Thread-safety: pure functions.
#include <cstdint>
#include <string_view>

#include "platform/base/result.h"

namespace platform {

enum class NumStatus { kOk, kSyntax, kRange };

struct IntParse {
  int64_t value = 0;  // the number; on kRange the nearest 64-bit limit; on kSyntax 0
  NumStatus status = NumStatus::kOk;
  bool ok() const { return status == NumStatus::kOk; }
};

// A signed decimal: an optional "+" or "-", then one or more digits, nothing else.
IntParse ParseInt64(std::string_view text);
// The same as a Result; the error reads `parsing "x": invalid syntax` or
// `parsing "x": value out of range`.
Result<int64_t> ParseInt64Strict(std::string_view text);

struct UintParse {
  uint64_t value = 0;
  NumStatus status = NumStatus::kOk;
  bool ok() const { return status == NumStatus::kOk; }
};
// Unsigned decimal digits only (no sign).
UintParse ParseUint64(std::string_view text);

struct FloatParse {
  double value = 0;
  NumStatus status = NumStatus::kOk;
  bool ok() const { return status == NumStatus::kOk; }
};
// A decimal floating-point number with optional sign and exponent ("36.5", "-1e3",
// "inf", "nan"). Out of range gives ±inf with kRange.
FloatParse ParseFloat64(std::string_view text);

// The error text of a failed parse, for messages: `parsing "x": invalid syntax`.
Error NumError(std::string_view text, NumStatus status);

}  // namespace platform
