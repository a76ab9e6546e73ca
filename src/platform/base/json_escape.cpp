#include "platform/base/json_escape.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// 0: copy as is; 1: needs an escape (ASCII); 2: start of a multi-byte sequence;
// 3: "<", ">" or "&" (escaped only in HTML-safe mode).
constexpr std::array<uint8_t, 256> MakeClass() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\\'] = 1;
  t['<'] = 3;
  t['>'] = 3;
  t['&'] = 3;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
  return t;
}
constexpr std::array<uint8_t, 256> kClass = MakeClass();
constexpr char kHex[] = "0123456789abcdef";

void AppendU(std::string& out, unsigned v) {
  char buf[6] = {'\\', 'u', kHex[(v >> 12) & 0xF], kHex[(v >> 8) & 0xF], kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
  out.append(buf, 6);
}

// Length of a valid UTF-8 sequence at s[i] (i at a byte >= 0x80), and its code point;
// 0 when invalid.
size_t DecodeUTF8(std::string_view s, size_t i, uint32_t& cp) {
  auto b = [&](size_t k) -> unsigned { return static_cast<unsigned char>(s[i + k]); };
  unsigned c0 = b(0);
  size_t n = s.size() - i;
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    if (n < 2 || (b(1) & 0xC0) != 0x80) return 0;
    cp = ((c0 & 0x1F) << 6) | (b(1) & 0x3F);
    return 2;
  }
  if (c0 >= 0xE0 && c0 <= 0xEF) {
    if (n < 3 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80) return 0;
    cp = ((c0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  if (c0 >= 0xF0 && c0 <= 0xF4) {
    if (n < 4 || (b(1) & 0xC0) != 0x80 || (b(2) & 0xC0) != 0x80 || (b(3) & 0xC0) != 0x80) return 0;
    cp = ((c0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

size_t PlainJSONPrefix(std::string_view s, bool htmlSafe) {
  const uint8_t skip = htmlSafe ? 0 : 3;  // class value that may be copied unescaped
  size_t i = 0;
  while (i < s.size()) {
    const uint8_t cls = kClass[static_cast<unsigned char>(s[i])];
    if (cls != 0 && cls != skip) break;
    ++i;
  }
  return i;
}

void AppendJSONQuoted(std::string& out, std::string_view s, bool htmlSafe) {
  const uint8_t skip = htmlSafe ? 0 : 3;  // class value that may be copied unescaped
  // The bytes before the first one that needs a look are copied as they are.
  size_t i = PlainJSONPrefix(s, htmlSafe);
  if (i == s.size() && s.size() <= 62) {
    // Text that needs no escaping, short as most values are: quoted in one append.
    char buf[64];
    buf[0] = '"';
    std::memcpy(buf + 1, s.data(), s.size());
    buf[s.size() + 1] = '"';
    out.append(buf, s.size() + 2);
    return;
  }
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  size_t start = 0;
  while (i < s.size()) {
    const uint8_t cls = kClass[static_cast<unsigned char>(s[i])];
    if (cls == 0 || cls == skip) {
      ++i;
      continue;
    }
    if (cls == 2) {
      uint32_t cp = 0;
      size_t len = DecodeUTF8(s, i, cp);
      if (len != 0 && cp != 0x2028 && cp != 0x2029) {
        i += len;
        continue;
      }
      out.append(s.data() + start, i - start);
      if (len == 0) {
        out.append("\\ufffd");
        i += 1;
      } else {
        AppendU(out, cp);
        i += len;
      }
      start = i;
      continue;
    }
    out.append(s.data() + start, i - start);
    const char c = s[i];
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: AppendU(out, static_cast<unsigned char>(c));
    }
    ++i;
    start = i;
  }
  out.append(s.data() + start, s.size() - start);
  out.push_back('"');
}

}  // namespace platform
