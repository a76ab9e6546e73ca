/*
 * Draws random bytes from the kernel and turns bytes into URL-safe text.
 */
#include "platform/crypto/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace platform::crypto {

Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  size_t filled = 0;
  // getrandom may deliver fewer bytes than asked, so each pass requests the remainder.
  while (filled < n) {
    const ssize_t got = getrandom(out.data() + filled, n - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Errorf("reading the random source: {}", std::strerror(errno));
    }
    filled += static_cast<size_t>(got);
  }
  return out;
}

std::string Base64URL(std::string_view data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Four characters per three bytes, rounded up: 32 bytes need (128 + 2) / 3 = 43.
  out.reserve((data.size() * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    // The uint8_t casts keep bytes from 0x80 up from sign-extending over their neighbours.
    const uint32_t v = uint32_t(uint8_t(data[i])) << 16 | uint32_t(uint8_t(data[i + 1])) << 8 | uint8_t(data[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = data.size() - i;
  if (rest > 0) {
    // One leftover byte gives two characters, two give three, with missing bits zero: 0xFF becomes
    // "_w".
    uint32_t v = uint32_t(uint8_t(data[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(data[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

}  // namespace platform::crypto
