/*
 * Pins the text helpers: trimming and splitting at white space, splitting and cutting at
 * separators, and ASCII case handling. White space includes multi-byte Unicode spaces, so inputs
 * are spelled as UTF-8 bytes. Expected lists hold string views, which borrow their text.
 */
#include "platform/base/strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using Parts = std::vector<std::string_view>;

// Each character is a literal of its own, which also ends its hex escape: in NBSP "b" the b stays
// a letter, while "\xA0b" would read it as a third hex digit.
#define NBSP "\xC2\xA0"
#define NEL "\xC2\x85"
#define EM_SPACE "\xE2\x80\x83"
#define LINE_SEP "\xE2\x80\xA8"
#define NARROW_NBSP "\xE2\x80\xAF"
#define IDEO_SPACE "\xE3\x80\x80"
#define OGHAM_SPACE "\xE1\x9A\x80"
#define ZW_SPACE "\xE2\x80\x8B"  // zero-width space: not white space

struct TrimCase {
  const char* in;
  const char* out;
};

class TrimSpaceTable : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimSpaceTable, TrimsAsciiAndUnicodeSpace) { EXPECT_EQ(TrimSpace(GetParam().in), GetParam().out); }

// Trimming must match whole characters, not single bytes: C3 A0 ends in the same byte as NBSP, C2
// A0, yet is a letter and stays. A lone lead byte at the end stays too, and so does white space
// inside the text.
INSTANTIATE_TEST_SUITE_P(Cases, TrimSpaceTable,
                         testing::Values(TrimCase{"", ""}, TrimCase{" \t\r\n\v\f", ""}, TrimCase{"abc", "abc"},
                                         TrimCase{"\tPIN=1\tName=A B \r\n", "PIN=1\tName=A B"},
                                         TrimCase{NBSP "x" NBSP, "x"}, TrimCase{NEL "x" NEL, "x"},
                                         TrimCase{IDEO_SPACE EM_SPACE "x y" LINE_SEP NARROW_NBSP, "x y"},
                                         TrimCase{OGHAM_SPACE "x", "x"},
                                         TrimCase{ZW_SPACE "x" ZW_SPACE, ZW_SPACE "x" ZW_SPACE},
                                         // Multi-byte letters whose last bytes resemble spaces stay.
                                         TrimCase{" \xC3\xA0", "\xC3\xA0"}, TrimCase{"\xE2\x82\xAC ", "\xE2\x82\xAC"},
                                         TrimCase{"x\xC2", "x\xC2"}));

// Runs of white space count as one separator and the ends yield nothing, so there are no empty
// fields. The extra parentheses keep the macro from splitting its arguments at the commas inside
// the braces.
TEST(Fields, SplitsAtRunsOfWhiteSpace) {
  EXPECT_EQ(Fields("a\tb  c"), (Parts{"a", "b", "c"}));
  EXPECT_EQ(Fields("  \t\n"), Parts{});
  EXPECT_EQ(Fields(""), Parts{});
  EXPECT_EQ(Fields(IDEO_SPACE "a" NBSP "b" EM_SPACE), (Parts{"a", "b"}));
  EXPECT_EQ(Fields("\xC3\xA9\t\xC3\xBC" ZW_SPACE "z"), (Parts{"\xC3\xA9", "\xC3\xBC" ZW_SPACE "z"}));
  EXPECT_EQ(Fields("OPLOG 4\t0\t2025-03-01 10:15:00"), (Parts{"OPLOG", "4", "0", "2025-03-01", "10:15:00"}));
}

TEST(Fields, AppendKeepsEarlierEntries) {
  Parts out{"x"};
  AppendFields(" a b ", out);
  EXPECT_EQ(out, (Parts{"x", "a", "b"}));
}

// Split keeps empty parts, unlike Fields: an empty text gives one empty part, and a trailing
// separator adds one at the end. Cut stops at the first separator and, without one, returns the
// whole text as before.
TEST(Strings, SplitAndCut) {
  EXPECT_EQ(Split("a,,b", ","), (Parts{"a", "", "b"}));
  EXPECT_EQ(Split("", ","), (Parts{""}));
  EXPECT_EQ(Split("a=>b=>", "=>"), (Parts{"a", "b", ""}));
  CutResult c = Cut("SN=123=4", "=");
  EXPECT_TRUE(c.found);
  EXPECT_EQ(c.before, "SN");
  EXPECT_EQ(c.after, "123=4");
  CutResult none = Cut("SN", "=");
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.before, "SN");
  EXPECT_EQ(none.after, "");
}

TEST(Strings, CaseAndReplace) {
  EXPECT_TRUE(EqualFoldASCII("AttLog", "ATTLOG"));
  EXPECT_FALSE(EqualFoldASCII("AttLog", "AttLo"));
  EXPECT_FALSE(EqualFoldASCII("\xC3\xA9", "\xC3\x89"));  // ASCII only
  EXPECT_EQ(ToLowerASCII("ÀB-c"), "Àb-c");
  EXPECT_EQ(ToUpperASCII("àb-C"), "àB-C");
  EXPECT_EQ(ReplaceAll("a.b.c", ".", "::"), "a::b::c");
  // Matches are taken from the left without overlap: the first two letters become "b" and the
  // third is left over.
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  // An empty pattern matches nothing, so the text comes back unchanged.
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(Join({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(Join({}, ","), "");
  EXPECT_TRUE(HasPrefix("iclock/cdata", "iclock/"));
  EXPECT_FALSE(HasPrefix("ic", "iclock"));
}

}  // namespace
}  // namespace platform
