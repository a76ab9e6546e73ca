#pragma once
// Strict standard Base64 decoding (RFC 4648 alphabet, "=" padding required and correct):
// no line breaks or other characters outside the alphabet, no data after the padding, and
// the unused low bits of the last character must be zero, so every byte string has
// exactly one accepted encoding.
//
// Thread-safety: pure function.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace protocol {

// The decoded bytes, or the error "illegal base64 data at input byte %d" naming the
// offset where the input stops being valid.
platform::Result<std::vector<uint8_t>> DecodeBase64Strict(std::string_view text);

}  // namespace protocol
