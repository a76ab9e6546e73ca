/*
 * Pins how text becomes signed, unsigned and floating-point numbers, and what a failed parse hands
 * back. Each parse returns a status together with a value, and the value is defined on failure
 * too, so the tests check both. Malformed text takes precedence over a number that is too large.
 * The strict form reports the same failures as an error text instead of a status.
 */
#include "platform/base/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Expected outcome for one text. The value matters on failure as well: the nearest limit for
// kRange and 0 for kSyntax.
struct IntCase {
  const char* text;
  NumStatus status;
  int64_t value;
};

class ParseInt64Table : public testing::TestWithParam<IntCase> {};

TEST_P(ParseInt64Table, SignsLimitsAndSyntax) {
  const IntCase& c = GetParam();
  IntParse p = ParseInt64(c.text);
  EXPECT_EQ(p.status, c.status) << c.text;
  EXPECT_EQ(p.value, c.value) << c.text;
  EXPECT_EQ(p.ok(), c.status == NumStatus::kOk);
}

// Both limits parse exactly, and one step beyond either is clamped to it with kRange. Leading
// zeros do not mean octal, so "007" is 7. Spaces, digit separators, base prefixes and digits
// outside ASCII are syntax errors.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseInt64Table,
    testing::Values(IntCase{"0", NumStatus::kOk, 0}, IntCase{"-0", NumStatus::kOk, 0},
                    IntCase{"42", NumStatus::kOk, 42}, IntCase{"+42", NumStatus::kOk, 42},
                    IntCase{"-42", NumStatus::kOk, -42}, IntCase{"007", NumStatus::kOk, 7},
                    IntCase{"9223372036854775807", NumStatus::kOk, kMax},
                    IntCase{"-9223372036854775808", NumStatus::kOk, kMin},
                    IntCase{"9223372036854775808", NumStatus::kRange, kMax},
                    IntCase{"-9223372036854775809", NumStatus::kRange, kMin},
                    IntCase{"+99999999999999999999999", NumStatus::kRange, kMax},
                    IntCase{"-99999999999999999999999", NumStatus::kRange, kMin},
                    IntCase{"", NumStatus::kSyntax, 0}, IntCase{"+", NumStatus::kSyntax, 0},
                    IntCase{"-", NumStatus::kSyntax, 0}, IntCase{"--1", NumStatus::kSyntax, 0},
                    IntCase{"+-1", NumStatus::kSyntax, 0}, IntCase{"1a", NumStatus::kSyntax, 0},
                    IntCase{" 1", NumStatus::kSyntax, 0}, IntCase{"1 ", NumStatus::kSyntax, 0},
                    IntCase{"0x10", NumStatus::kSyntax, 0}, IntCase{"1_000", NumStatus::kSyntax, 0},
                    IntCase{"1.0", NumStatus::kSyntax, 0}, IntCase{"\xEF\xBC\x91", NumStatus::kSyntax, 0},
                    // A bad character after too many digits is still a syntax error.
                    IntCase{"99999999999999999999x", NumStatus::kSyntax, 0}));

// The error text quotes the input and then gives the reason, so callers can tell bad syntax from a
// value that does not fit.
TEST(ParseInt64Strict, ErrorTexts) {
  EXPECT_EQ(ParseInt64Strict("-17").value(), -17);
  EXPECT_EQ(ParseInt64Strict("abc").error().Text(), "parsing \"abc\": invalid syntax");
  EXPECT_EQ(ParseInt64Strict("9223372036854775808").error().Text(),
            "parsing \"9223372036854775808\": value out of range");
}

// Unlike the signed parser, this one refuses a leading "+" as well as "-". The largest value,
// 18446744073709551615, parses, and one more saturates to it with kRange.
TEST(ParseUint64, DigitsOnly) {
  EXPECT_EQ(ParseUint64("18446744073709551615").value, std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE(ParseUint64("18446744073709551615").ok());
  UintParse over = ParseUint64("18446744073709551616");
  EXPECT_EQ(over.status, NumStatus::kRange);
  EXPECT_EQ(over.value, std::numeric_limits<uint64_t>::max());
  // The last entry is both too large and malformed; syntax wins, so the value is 0 and not the
  // maximum.
  for (const char* bad : {"", "-1", "+1", "1x", "18446744073709551616x"}) {
    UintParse p = ParseUint64(bad);
    EXPECT_EQ(p.status, NumStatus::kSyntax) << bad;
    EXPECT_EQ(p.value, 0u) << bad;
  }
}

// The two ends of the range differ: 1e400 overflows to infinity with kRange, while 1e-400
// underflows to 0 and still counts as ok. "nan" is accepted, but hexadecimal floats are not.
TEST(ParseFloat64, NumbersRangeAndSyntax) {
  EXPECT_DOUBLE_EQ(ParseFloat64("36.5").value, 36.5);
  EXPECT_DOUBLE_EQ(ParseFloat64("-1e3").value, -1000);
  EXPECT_DOUBLE_EQ(ParseFloat64("+.5").value, 0.5);
  FloatParse big = ParseFloat64("1e400");
  EXPECT_EQ(big.status, NumStatus::kRange);
  EXPECT_TRUE(std::isinf(big.value) && big.value > 0);
  FloatParse negBig = ParseFloat64("-1e400");
  EXPECT_EQ(negBig.status, NumStatus::kRange);
  EXPECT_TRUE(std::isinf(negBig.value) && negBig.value < 0);
  FloatParse tiny = ParseFloat64("1e-400");
  EXPECT_TRUE(tiny.ok());
  EXPECT_EQ(tiny.value, 0);
  EXPECT_TRUE(std::isnan(ParseFloat64("nan").value));
  for (const char* bad : {"", "+", "+-1", "abc", "1.5 ", "1,5", "0x1p3"}) {
    EXPECT_EQ(ParseFloat64(bad).status, NumStatus::kSyntax) << bad;
  }
}

}  // namespace
}  // namespace platform
