#pragma once
// SHA-256 digests and constant-time comparison, over OpenSSL's libcrypto.
//
// Thread-safety: pure functions.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::crypto {

using Sha256Digest = std::array<uint8_t, 32>;

Sha256Digest Sha256(std::string_view data);

// The digest as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view data);
std::string ToHex(const Sha256Digest& digest);
// 64 hex digits (either case) as a digest; nullopt for anything else.
std::optional<Sha256Digest> ParseSha256Hex(std::string_view hex);

// Whether a and b are equal, in a time that does not depend on where they differ.
bool ConstantTimeEqual(const Sha256Digest& a, const Sha256Digest& b);

}  // namespace platform::crypto
