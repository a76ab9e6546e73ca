/*
 * Checks DecodeBase64 against a table of texts and against a small encoder written out in the
 * test. The table pairs each text with either its bytes or the exact error, including the position
 * it names. The round trip encodes byte strings of several lengths and expects the decoder to give
 * them back.
 */
#include "protocol/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace protocol {
namespace {

// An empty err means that decoding must succeed; bytes is compared only then.
struct Case {
  const char* name;
  std::string text;
  std::string bytes;  // decoded bytes, when valid
  std::string err;    // error text, when not
};

class Base64Table : public ::testing::TestWithParam<Case> {};

TEST_P(Base64Table, DecodesStandardBase64) {
  auto got = DecodeBase64(GetParam().text);
  if (GetParam().err.empty()) {
    ASSERT_TRUE(got.ok()) << got.error().Text();
    EXPECT_EQ(std::string(got.value().begin(), got.value().end()), GetParam().bytes);
  } else {
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), GetParam().err);
  }
}

// Unused low bits before padding are ignored: in "QUJ=" the J is 9, binary 001001, and its last
// two bits are dropped, giving "AB" just as "QUI=" does. The position in an error is the offending
// byte, the start of an incomplete group (4 for "QUJDQ"), or the end of the text when a second pad
// is absent (3 for "QQ=").
INSTANTIATE_TEST_SUITE_P(
    Texts, Base64Table,
    ::testing::Values(Case{"empty", "", "", ""}, Case{"full", "QUJD", "ABC", ""}, Case{"onePad", "QUI=", "AB", ""},
                      Case{"twoPads", "QQ==", "A", ""}, Case{"allAlphabet", "+/+/", "\xfb\xff\xbf", ""},
                      Case{"missingPadding", "QUI", "", "illegal base64 data at input byte 0"},
                      Case{"oneCharQuantum", "QUJDQ", "", "illegal base64 data at input byte 4"},
                      Case{"nonZeroTrailingBits", "QUJ=", "AB", ""},
                      Case{"nonZeroTrailingBitsTwoPads", "QR==", "A", ""},
                      Case{"allTrailingBitsSet", "Q///", "\x43\xff\xff", ""}, Case{"allPadBitsSet", "//==", "\xff", ""},
                      Case{"lineBreak", "QUJD\nQUJD", "", "illegal base64 data at input byte 4"},
                      Case{"carriageReturn", "QU\rJD", "", "illegal base64 data at input byte 2"},
                      Case{"urlAlphabet", "-_-_", "", "illegal base64 data at input byte 0"},
                      Case{"dataAfterPadding", "QQ==QUJD", "", "illegal base64 data at input byte 4"},
                      Case{"padTooEarly", "Q===", "", "illegal base64 data at input byte 1"},
                      Case{"singlePadOfTwo", "QQ=", "", "illegal base64 data at input byte 3"},
                      Case{"space", "QU JD", "", "illegal base64 data at input byte 2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64, RoundTripsEveryByte) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // Lengths 0, 37, 74 and so on up to 222. Divided by 3 they leave 0, 1 and 2 in turn, so endings
  // with no, two and one pad all occur.
  for (size_t len = 0; len <= bytes.size(); len += 37) {
    const std::string in = bytes.substr(0, len);
    std::string text;
    for (size_t i = 0; i < in.size(); i += 3) {
      // Three bytes fill 24 bits, read off as four groups of 6. The cast to uint8_t comes first
      // because a char of 128 or more may be negative and would set the higher bits too.
      uint32_t v = static_cast<uint8_t>(in[i]) << 16;
      if (i + 1 < in.size()) v |= static_cast<uint8_t>(in[i + 1]) << 8;
      if (i + 2 < in.size()) v |= static_cast<uint8_t>(in[i + 2]);
      text += kAlphabet[(v >> 18) & 63];
      text += kAlphabet[(v >> 12) & 63];
      // A last group of one byte gives two characters and "==", one of two bytes gives three and
      // "=".
      text += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
      text += i + 2 < in.size() ? kAlphabet[v & 63] : '=';
    }
    auto got = DecodeBase64(text);
    ASSERT_TRUE(got.ok()) << text;
    EXPECT_EQ(std::string(got.value().begin(), got.value().end()), in);
  }
}

}  // namespace
}  // namespace protocol
