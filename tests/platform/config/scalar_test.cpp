/*
 * Table-driven checks of two functions that turn text into typed values: a strict integer reader
 * and a resolver that picks a kind for an unquoted scalar. Each test walks an array of rows, calls
 * its function once per row and prints the row's text when an expectation fails. The second test
 * ends with a few converted values, because its table covers only kind and source text.
 */
#include "platform/config/scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform::config {
namespace {

struct IntCase {
  const char* text;
  int64_t value;
  NumStatus status;
};

TEST(ParseIntLiteral, ReadsDecimalPrefixedAndOctalForms) {
  // A leading zero means octal, so "0644" and "0o644" both give 6*64 + 4*8 + 4 = 420, and "08"
  // fails because 8 is no octal digit.
  const IntCase cases[] = {
      {"0", 0, NumStatus::kOk},
      {"8082", 8082, NumStatus::kOk},
      {"+12", 12, NumStatus::kOk},
      {"-7", -7, NumStatus::kOk},
      {"0644", 420, NumStatus::kOk},
      {"0o644", 420, NumStatus::kOk},
      {"0x1F", 31, NumStatus::kOk},
      {"0b101", 5, NumStatus::kOk},
      {"1_000_000", 1000000, NumStatus::kOk},
      {"0x_ff", 255, NumStatus::kOk},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), NumStatus::kOk},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), NumStatus::kOk},
      {"9223372036854775808", std::numeric_limits<int64_t>::max(), NumStatus::kRange},
      {"", 0, NumStatus::kSyntax},
      {"-", 0, NumStatus::kSyntax},
      {"abc", 0, NumStatus::kSyntax},
      {"08", 0, NumStatus::kSyntax},
      {"0x", 0, NumStatus::kSyntax},
      {"1__0", 0, NumStatus::kSyntax},
      {"_1", 0, NumStatus::kSyntax},
      {"1_", 0, NumStatus::kSyntax},
      {" 1", 0, NumStatus::kSyntax},
      {"1.5", 0, NumStatus::kSyntax},
  };
  for (const IntCase& c : cases) {
    IntParse p = ParseIntLiteral(c.text);
    EXPECT_EQ(p.status, c.status) << c.text;
    // An overflow still has a defined value: 9223372036854775808 is one above the int64_t maximum
    // and comes back as kRange with that maximum. After kSyntax the value is not checked, so the
    // zeros in those rows are fillers.
    if (c.status != NumStatus::kSyntax) {
      EXPECT_EQ(p.value, c.value) << c.text;
    }
  }
}

TEST(ResolvePlainScalar, FollowsTheYamlCoreSchema) {
  struct Case {
    const char* text;
    Value::Kind kind;
  };
  const Case cases[] = {
      {"", Value::Kind::kNull},        {"~", Value::Kind::kNull},       {"NULL", Value::Kind::kNull},
      {"true", Value::Kind::kBool},    {"False", Value::Kind::kBool},   {"yes", Value::Kind::kText},
      {"8082", Value::Kind::kInt},     {"-0x10", Value::Kind::kInt},    {"1.5", Value::Kind::kFloat},
      {"1e3", Value::Kind::kFloat},    {".5", Value::Kind::kFloat},     {"-.inf", Value::Kind::kFloat},
      {".nan", Value::Kind::kFloat},   {"30s", Value::Kind::kText},     {"1.2.3", Value::Kind::kText},
      {"00:00;14:05", Value::Kind::kText},
  };
  for (const Case& c : cases) {
    Value v = ResolvePlainScalar(c.text);
    EXPECT_EQ(v.kind(), c.kind) << c.text;
    // Apart from null, a resolved value keeps its source spelling: "1e3" becomes a float but its
    // text stays "1e3".
    if (c.kind != Value::Kind::kNull) {
      EXPECT_EQ(v.text(), c.text);
    }
  }
  EXPECT_EQ(ResolvePlainScalar("-0x10").AsInt(), -16);
  EXPECT_DOUBLE_EQ(ResolvePlainScalar("1e3").AsFloat(), 1000.0);
  EXPECT_TRUE(std::isinf(ResolvePlainScalar("-.inf").AsFloat()));
  EXPECT_TRUE(ResolvePlainScalar("TRUE").AsBool());
}

}  // namespace
}  // namespace platform::config
