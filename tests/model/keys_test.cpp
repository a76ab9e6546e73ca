/*
 * Checks the rules for keys and for free text, where the fault comes back as a phrase and an empty
 * phrase means the value is accepted. Keys run as a parameterized suite with one test per row,
 * while text is checked directly.
 */
#include "model/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace model {
namespace {

struct KeyCase {
  const char* name;
  std::string key;
  std::string_view fault;
};

constexpr std::string_view kUnaddressable = "must not be empty, \".\" or \"..\", nor contain \"/\"";
constexpr std::string_view kControl = "must not contain control characters";
constexpr std::string_view kSpace = "must not contain spaces";
constexpr std::string_view kTooLong = "must be at most 64 bytes long";

class KeyRule : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyRule, NamesTheFault) { EXPECT_EQ(KeyFault(GetParam().key), GetParam().fault); }

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
// "7 Passwd=x" breaks two rules and must report the space, which fixes the order of the checks.
// The nul case needs its explicit length of 2, or the string would end after "7".
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyRule,
    ::testing::Values(KeyCase{"plain", "A1-7_x.y", ""}, KeyCase{"longest", std::string(kMaxKeyBytes, 'k'), ""},
                      KeyCase{"utf8", "J\xC3\xBCrgen", ""}, KeyCase{"empty", "", kUnaddressable},
                      KeyCase{"dot", ".", kUnaddressable}, KeyCase{"dotDot", "..", kUnaddressable},
                      KeyCase{"slash", "a/b", kUnaddressable}, KeyCase{"tab", "7\t8", kControl},
                      KeyCase{"lineFeed", "7\n", kControl}, KeyCase{"nul", std::string("7\0", 2), kControl},
                      KeyCase{"delete", "7\x7f", kControl}, KeyCase{"space", "7 Passwd=x", kSpace},
                      KeyCase{"equals", "Passwd=x", "must not contain \"=\""},
                      KeyCase{"tooLong", std::string(kMaxKeyBytes + 1, 'k'), kTooLong}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextRule, RefusesControlCharactersOnly) {
  // Spaces, slashes and dots, all restricted in keys, are fine in text.
  EXPECT_EQ(TextFault("Ann Lee / ../ ."), "");
  EXPECT_EQ(TextFault("Ann\rLee"), kControl);
  EXPECT_EQ(TextFault("\x1f"), kControl);
}

}  // namespace
}  // namespace model
