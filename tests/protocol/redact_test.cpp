#include "protocol/redact.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/key_value.h"

namespace protocol {
namespace {

struct Case {
  const char* name;
  std::string line, want;
};

class RedactTable : public ::testing::TestWithParam<Case> {};

TEST_P(RedactTable, MasksPasswordValues) { EXPECT_EQ(RedactSecrets(GetParam().line), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(
    Lines, RedactTable,
    ::testing::Values(Case{"tabPairs", "USER PIN=7\tPasswd=123\tName=A", "USER PIN=7\tPasswd=***\tName=A"},
                      Case{"valueUpToTab", "Passwd=my secret\tCard=1", "Passwd=***\tCard=1"},
                      Case{"spaceLayoutMasksTheRest", "USER PIN=7 Passwd=123 Name=A", "USER PIN=7 Passwd=***"},
                      Case{"ampersand", "ID=1&Password=x&Return=0", "ID=1&Password=***&Return=0"},
                      Case{"anyCase", "passwd = 9", "passwd =***"},
                      Case{"emptyValueKept", "Passwd=\tPIN=1", "Passwd=\tPIN=1"},
                      Case{"blankValueKept", "Passwd= \tPIN=1", "Passwd= \tPIN=1"},
                      Case{"partOfAWordIsNot", "OldPasswd=1\tPasswdHint=2", "OldPasswd=1\tPasswdHint=2"},
                      Case{"noValue", "Passwd", "Passwd"},
                      Case{"twice", "Passwd=a\tPasswd=b", "Passwd=***\tPasswd=***"},
                      Case{"commKeys", "C:1:SET OPTION CommKey=123", "C:1:SET OPTION CommKey=***"},
                      Case{"pushCommKey", "PushCommKey=abc&ComKey=9", "PushCommKey=***&ComKey=***"}),
    [](const auto& info) { return std::string(info.param.name); });

// A pair's value is masked when its key is a secret name, when its key ends in one after
// a space or other separator (a metadata line "bad Passwd=x"), and wherever its value
// holds a secret pair (a decoded query value "Passwd=x").
TEST(Redact, MasksPairValuesByTheRawTextRule) {
  struct PairCase {
    std::string key, value, want;
  };
  const PairCase cases[] = {
      {"Passwd", "x\ty", "***"},
      {"Passwd", "", ""},
      {"bad Passwd", "topsecret134", "***"},
      {"x&ComKey", "9", "***"},
      {"type", "Passwd=topsecret1", "Passwd=***"},
      {"INFO", "Ver 1,PushCommKey=k&z=1", "Ver 1,PushCommKey=***&z=1"},
      {"note", "a Password = b\tc", "a Password =***\tc"},
      {"key Passwd=top", "secret", "***"},
      {"MyPasswd", "1", "1"},
      {"table", "ATTLOG", "ATTLOG"},
  };
  for (const PairCase& c : cases) EXPECT_EQ(RedactPairValue(c.key, c.value), c.want) << c.key << "=" << c.value;
}

TEST(Redact, MasksArgumentMaps) {
  const std::map<std::string, std::string> args{{"PIN", "7"}, {"Passwd", "123"}, {"password", ""}, {"COMKEY", "5"}};
  EXPECT_EQ(RedactSecrets(args),
            (std::map<std::string, std::string>{{"PIN", "7"}, {"Passwd", "***"}, {"password", ""}, {"COMKEY", "***"}}));
  const std::map<std::string, std::string> metadata{{"bad Passwd", "topsecret134"}, {"x Passwd=top", "s"}};
  EXPECT_EQ(RedactSecrets(metadata),
            (std::map<std::string, std::string>{{"bad Passwd", "***"}, {"x Passwd=***", "***"}}));
}

}  // namespace
}  // namespace protocol

namespace protocol {
namespace {

TEST(Redact, FindsSecretPairs) {
  EXPECT_TRUE(HasSecret("PIN=7\tPasswd=x"));
  EXPECT_TRUE(HasSecret("a commkey = y"));
  EXPECT_FALSE(HasSecret("Passwd x"));
  EXPECT_FALSE(HasSecret("MyPasswd=x"));
  EXPECT_FALSE(HasSecret(""));
}

// A failing piece that may be the rest of a secret value split at the separator is never
// quoted in the error.
TEST(Redact, KeyValueErrorsNeverQuoteTheRestOfASecret) {
  auto split = KeyValueParser("PIN=7 Passwd=top secret", " ", "=");
  ASSERT_FALSE(split.ok());
  EXPECT_EQ(split.error().Text(), "PARSE_ERROR: invalid key-value pair format: ***");
  auto plain = KeyValueParser("PIN=7 junk", " ", "=");
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().Text(), "PARSE_ERROR: invalid key-value pair format: junk");
}

}  // namespace
}  // namespace protocol
