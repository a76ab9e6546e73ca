#include "protocol/base64.h"

#include <array>

namespace protocol {

namespace {

constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> MakeDecodeMap() {
  std::array<uint8_t, 256> map{};
  for (auto& v : map) v = kInvalid;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < alphabet.size(); ++i) map[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
  return map;
}
constexpr std::array<uint8_t, 256> kDecodeMap = MakeDecodeMap();

platform::Error Corrupt(size_t offset) { return platform::Errorf("illegal base64 data at input byte {}", offset); }

}  // namespace

platform::Result<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  size_t si = 0;
  while (si < text.size()) {
    // One quantum: up to four characters, the last ones possibly "=".
    uint8_t sextets[4] = {0, 0, 0, 0};
    size_t have = 0;  // sextets read in this quantum
    bool padded = false;
    while (have < 4) {
      if (si == text.size()) return Corrupt(si - have);  // a quantum cut short, padding missing
      const char c = text[si++];
      const uint8_t v = kDecodeMap[static_cast<unsigned char>(c)];
      if (v != kInvalid) {
        sextets[have++] = v;
        continue;
      }
      if (c != '=' || have < 2) return Corrupt(si - 1);
      if (have == 2) {  // "==" expected
        if (si == text.size()) return Corrupt(text.size());
        if (text[si] != '=') return Corrupt(si - 1);
        ++si;
      }
      if (si < text.size()) return Corrupt(si);  // data after the padding
      padded = true;
      break;
    }
    const uint32_t val = (uint32_t{sextets[0]} << 18) | (uint32_t{sextets[1]} << 12) | (uint32_t{sextets[2]} << 6) |
                         uint32_t{sextets[3]};
    const uint8_t b0 = static_cast<uint8_t>(val >> 16), b1 = static_cast<uint8_t>(val >> 8),
                  b2 = static_cast<uint8_t>(val);
    // The unused low bits of the last character before the padding are ignored.
    if (!padded) {
      out.insert(out.end(), {b0, b1, b2});
    } else if (have == 3) {
      out.insert(out.end(), {b0, b1});
    } else {
      out.push_back(b0);
    }
  }
  return out;
}

}  // namespace protocol
