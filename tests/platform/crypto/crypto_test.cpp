/*
 * Checks the hashing, encoding and random helpers against fixed vectors and simple properties. The
 * digest tests cover both directions, from text to hex and from hex back to the binary digest.
 * Random output cannot be compared with a fixed value, so only its length and the absence of
 * repeats are checked.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/crypto/random.h"
#include "platform/crypto/sha256.h"

namespace platform::crypto {
namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(std::string(1000, 'a')), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

TEST(Sha256, HexParsesBackAndRefusesEverythingElse) {
  const std::string hex = Sha256Hex("token");
  ASSERT_TRUE(ParseSha256Hex(hex));
  EXPECT_EQ(*ParseSha256Hex(hex), Sha256("token"));
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_EQ(ParseSha256Hex(upper), Sha256("token"));
  // The bad inputs are an empty string, 63 digits, 65 digits, and two of the right length that
  // start with a non-hex character.
  for (const std::string& bad : {std::string(), hex.substr(1), hex + "0", "g" + hex.substr(1), " " + hex.substr(1)}) {
    EXPECT_FALSE(ParseSha256Hex(bad)) << bad;
  }
}

TEST(Sha256, ConstantTimeEqualComparesWholeDigests) {
  const Sha256Digest a = Sha256("a");
  Sha256Digest lastByte = a;
  // Flipping one bit of the last byte leaves the other 31 equal, so a comparison that stops short
  // of the end would fail here.
  lastByte.back() ^= 1;
  EXPECT_TRUE(ConstantTimeEqual(a, Sha256("a")));
  EXPECT_FALSE(ConstantTimeEqual(a, lastByte));
  EXPECT_FALSE(ConstantTimeEqual(a, Sha256("b")));
}

TEST(Base64URL, UsesTheUrlAlphabetWithoutPadding) {
  // The last input splits into the six-bit groups 62, 63, 62 and 63, the two values for which the
  // URL alphabet has "-" and "_" instead of "+" and "/".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},          {"f", "Zg"},         {"fo", "Zm8"},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"\xfb\xff\xbf", "-_-_"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Base64URL(in), out) << in;
}

TEST(RandomBytes, GivesTheLengthAskedAndNeverTheSameTwice) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    Result<std::string> bytes = RandomBytes(32);
    ASSERT_TRUE(bytes.ok()) << bytes.error().Text();
    EXPECT_EQ(bytes->size(), 32u);
    // insert reports false in second when the value is already in the set, which is how a repeat
    // is noticed.
    EXPECT_TRUE(seen.insert(*bytes).second);
  }
}

}  // namespace
}  // namespace platform::crypto
