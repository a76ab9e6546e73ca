#include "platform/base/json_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

struct EscapeCase {
  std::string in;
  const char* htmlSafe;
  const char* plain;
};

class JSONEscaping : public testing::TestWithParam<EscapeCase> {};

TEST_P(JSONEscaping, QuotesAsJSON) {
  std::string a = "prefix:";
  AppendJSONQuoted(a, GetParam().in);
  EXPECT_EQ(a, std::string("prefix:") + GetParam().htmlSafe);
  std::string b;
  AppendJSONQuoted(b, GetParam().in, false);
  EXPECT_EQ(b, GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JSONEscaping,
    testing::Values(EscapeCase{"", R"("")", R"("")"}, EscapeCase{"abc", R"("abc")", R"("abc")"},
                    EscapeCase{"say \"hi\"\\", R"("say \"hi\"\\")", R"("say \"hi\"\\")"},
                    EscapeCase{"a\nb\rc\td", R"("a\nb\rc\td")", R"("a\nb\rc\td")"},
                    EscapeCase{std::string("\x01\x1f\b\f", 4), R"("\u0001\u001f\u0008\u000c")",
                               R"("\u0001\u001f\u0008\u000c")"},
                    EscapeCase{std::string("a\0b", 3), R"("a\u0000b")", R"("a\u0000b")"},
                    EscapeCase{"\x7f/", "\"\x7f/\"", "\"\x7f/\""},
                    EscapeCase{"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")",
                               R"("<a href=\"x\">&</a>")"},
                    EscapeCase{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"",
                               "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
                    EscapeCase{"a\xE2\x80\xA8" "b\xE2\x80\xA9", R"("a\u2028b\u2029")", R"("a\u2028b\u2029")"},
                    // Invalid UTF-8: every bad byte becomes U+FFFD.
                    EscapeCase{"x\xFFy", R"("x\ufffdy")", R"("x\ufffdy")"},
                    EscapeCase{"\xE2\x82", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},
                    EscapeCase{"\xC0\x80", R"("\ufffd\ufffd")", R"("\ufffd\ufffd")"},          // overlong
                    EscapeCase{"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")", R"("\ufffd\ufffd\ufffd")"},  // surrogate
                    EscapeCase{"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")",
                               R"("\ufffd\ufffd\ufffd\ufffd")"}));  // above U+10FFFF

// Short texts that need no escaping are quoted in one step; anything else, or anything
// longer, goes through the byte-wise loop. Around the length where that changes, with the
// one byte to escape anywhere or nowhere, both give the same quoting.
TEST(JSONEscaping, ShortAndLongTextsQuoteAlike) {
  for (size_t n = 0; n < 80; ++n) {
    for (size_t at = 0; at <= n; ++at) {  // at == n: nothing to escape
      std::string in(n, 'a');
      std::string want(n, 'a');
      if (at < n) {
        in[at] = '<';
        want.replace(at, 1, "\\u003c");
      }
      std::string got = "x";
      AppendJSONQuoted(got, in);
      ASSERT_EQ(got, "x\"" + want + "\"") << n << " " << at;
      EXPECT_EQ(PlainJSONPrefix(in), at);
      EXPECT_EQ(PlainJSONPrefix(in, false), n);
    }
  }
}

}  // namespace
}  // namespace platform
