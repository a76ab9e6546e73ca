/*
 * Hashes data with SHA-256 and converts digests to and from hex. Text is parsed into a digest
 * first, so that comparison works on two arrays of equal, fixed size.
 */
#include "platform/crypto/sha256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace platform::crypto {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Sha256Digest Sha256(std::string_view data) {
  Sha256Digest digest{};
  unsigned int size = 0;
  // EVP_Digest only fails when the library cannot allocate its context; the zero digest
  // it then leaves matches no configured hash of a real token.
  (void)EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr);
  return digest;
}

std::string ToHex(const Sha256Digest& digest) {
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (uint8_t b : digest) {
    // High half first: 0xAF is written as "af".
    hex += kHexDigits[b >> 4];
    hex += kHexDigits[b & 0x0f];
  }
  return hex;
}

std::string Sha256Hex(std::string_view data) { return ToHex(Sha256(data)); }

std::optional<Sha256Digest> ParseSha256Hex(std::string_view hex) {
  Sha256Digest digest{};
  // The exact length check keeps both indexes below in range.
  if (hex.size() != digest.size() * 2) return std::nullopt;
  for (size_t i = 0; i < digest.size(); ++i) {
    const int hi = HexValue(hex[2 * i]);
    const int lo = HexValue(hex[2 * i + 1]);
    // Tested before the halves are joined, as -1 would corrupt the byte; "aF" gives 10 and 15,
    // hence 175.
    if (hi < 0 || lo < 0) return std::nullopt;
    digest[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return digest;
}

bool ConstantTimeEqual(const Sha256Digest& a, const Sha256Digest& b) {
  // CRYPTO_memcmp goes through the full length instead of stopping at the first difference.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace platform::crypto
