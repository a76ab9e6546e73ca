/*
 * Pins down three ways of splitting a line: KeyValueParser cuts it into pairs and then into key
 * and value, FieldsParser cuts at runs of white space and enforces a minimum count, and
 * SplitFields fills a fixed array while counting all fields. The first two run from tables whose
 * rows hold a line and the expected result, compared by content.
 */
#include "protocol/key_value.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "protocol/fields.h"
#include "protocol/typed_error.h"

namespace protocol {
namespace {

using Map = std::map<std::string, std::string>;

struct KvCase {
  const char* name;
  std::string line;
  std::string pairSep;
  Map want;
  std::string err;  // full error text when the parse fails
};

class KeyValueParserTable : public ::testing::TestWithParam<KvCase> {};

TEST_P(KeyValueParserTable, Parses) {
  const KvCase& c = GetParam();
  auto got = KeyValueParser(c.line, c.pairSep, "=");
  // An empty err marks a row that must succeed; in a failing row want is not looked at.
  if (c.err.empty()) {
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(got.value(), c.want);
  } else {
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), c.err);
    // Has to stop the test on null, because the next line dereferences the same pointer.
    ASSERT_NE(got.error().As<TypedError>(), nullptr);
    EXPECT_EQ(got.error().As<TypedError>()->Type, kParseError);
  }
}

// A blank line gives an empty map, but "&&" is an error: it has text and yet no pair. One bad
// piece fails the whole line even after good ones, and the error quotes that piece trimmed, so
// "A=1\t  =7 " reports "=7".
INSTANTIATE_TEST_SUITE_P(
    Lines, KeyValueParserTable,
    ::testing::Values(
        KvCase{"laterKeyWins", "PIN=7\tName=Ann\tPIN=8", "\t", {{"PIN", "8"}, {"Name", "Ann"}}, ""},
        KvCase{"emptyPieceSkipped", "PIN=7\t\tName=Ann", "\t", {{"PIN", "7"}, {"Name", "Ann"}}, ""},
        KvCase{"trimmedKeysAndValues", " PIN = 7 \t Name = Ann Lee ", "\t", {{"PIN", "7"}, {"Name", "Ann Lee"}}, ""},
        KvCase{"splitAtFirstSeparatorOnly", "URL=a=b", "\t", {{"URL", "a=b"}}, ""},
        KvCase{"emptyValue", "Passwd=", "\t", {{"Passwd", ""}}, ""},
        KvCase{"keysAreCaseSensitive", "pin=1\tPIN=2", "\t", {{"pin", "1"}, {"PIN", "2"}}, ""},
        KvCase{"emptyLine", "", "\t", {}, ""}, KvCase{"blankLine", " \t ", "\t", {}, ""},
        KvCase{"unicodeSpaceTrimmed", "\u00a0A=1\u3000", "\t", {{"A", "1"}}, ""},
        KvCase{"ampersands", "ID=12&Return=0&CMD=REBOOT", "&", {{"ID", "12"}, {"Return", "0"}, {"CMD", "REBOOT"}}, ""},
        KvCase{"multiByteSeparator", "a=1::b=2", "::", {{"a", "1"}, {"b", "2"}}, ""},
        KvCase{"emptyKey", "=7", "\t", {}, "PARSE_ERROR: invalid key-value pair (empty key): =7"},
        KvCase{"blankKey", "A=1\t  =7 ", "\t", {}, "PARSE_ERROR: invalid key-value pair (empty key): =7"},
        KvCase{"noSeparator", "PIN7", "\t", {}, "PARSE_ERROR: invalid key-value pair format: PIN7"},
        KvCase{"firstBadPieceWins", "A=1\tB\t=2", "\t", {}, "PARSE_ERROR: invalid key-value pair format: B"},
        KvCase{"onlySeparators", "&&", "&", {}, "PARSE_ERROR: no valid key-value pairs found in line: &&"}),
    [](const auto& info) { return std::string(info.param.name); });

struct FieldsCase {
  const char* name;
  std::string line;
  // These views point at string literals, which live as long as the program, so the table can hold
  // them without owning the text.
  std::vector<std::string_view> want;
};

class FieldsParserTable : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(FieldsParserTable, SplitsAtRunsOfWhiteSpace) {
  // A minimum of 0 lets the empty line succeed with no fields.
  auto got = FieldsParser(GetParam().line, 0);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FieldsParserTable,
    ::testing::Values(FieldsCase{"twoTabs", "a\t\tb", {"a", "b"}},
                      FieldsCase{"mixed", " a \t b\vc\fd\re ", {"a", "b", "c", "d", "e"}},
                      FieldsCase{
                          "unicodeSpaces", "a\u00a0b\u2003c\u3000d\u0085e\u205ff", {"a", "b", "c", "d", "e", "f"}},
                      FieldsCase{"nonSpaceMultibyteKept", "\u00e9t\u00e9 \u20ac", {"\u00e9t\u00e9", "\u20ac"}},
                      FieldsCase{"invalidUtf8IsText", "\xe2\x80 \xc2", {"\xe2\x80", "\xc2"}},
                      FieldsCase{"empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldsParser, FailsBelowTheMinimum) {
  // The minimum is inclusive: two tabs in a row make one gap, so this line has two fields and
  // passes with 2 but not with 3.
  EXPECT_TRUE(FieldsParser("a\t\tb", 2).ok());
  auto got = FieldsParser("a\t\tb", 3);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "PARSE_ERROR: expected at least 3 fields, got 2 in line: 'a\t\tb'");
}

TEST(SplitFields, KeepsTheFirstFieldsAndCountsAll) {
  std::array<std::string_view, 2> out;
  // The result can exceed the array's size, here 4 against 2, so a caller must not use it
  // unchecked as an index bound for out.
  EXPECT_EQ(SplitFields(" a b c d ", out), 4u);
  EXPECT_EQ(out[0], "a");
  EXPECT_EQ(out[1], "b");
}

}  // namespace
}  // namespace protocol
