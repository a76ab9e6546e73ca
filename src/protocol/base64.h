#pragma once
// Standard Base64 decoding (RFC 4648 alphabet, "=" padding required): no line breaks or
// other characters outside the alphabet and no data after the padding. The unused low bits
// of the last character before the padding are ignored, as common decoders do ("QR=="
// reads as "A", like "QQ==").
//
// Thread-safety: pure function.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace protocol {

// The decoded bytes, or the error "illegal base64 data at input byte %d" naming the
// offset where the input stops being valid.
platform::Result<std::vector<uint8_t>> DecodeBase64(std::string_view text);

}  // namespace protocol
