#include "protocol/line_reader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace protocol {

namespace {

// memchr(p, '\n', n). Nearly every line of a body is short: its end is looked for in line
// 16 bytes at a time, without a call; a longer line goes on with memchr.
inline const char* FindLineFeed(const char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  constexpr size_t kInlineBytes = 64;
  const __m128i lf = _mm_set1_epi8('\n');
  for (; i + 16 <= n && i < kInlineBytes; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)); mask != 0) {
      return p + i + __builtin_ctz(static_cast<unsigned>(mask));
    }
  }
#endif
  return static_cast<const char*>(std::memchr(p + i, '\n', n - i));
}

const platform::Error& ErrTooLong() {
  static const platform::Error err = platform::Error::New("bufio.Scanner: token too long");
  return err;
}
}  // namespace

bool LineReader::Next(std::string_view& line) {
  if (err_ || pos_ >= data_.size()) return false;
  const size_t left = data_.size() - pos_;
  // A line of n bytes needs n + 1 bytes of room with its ending, so a line feed found
  // within the first kMaxLineBytes bytes ends a line that fits.
  const size_t window = left < kMaxLineBytes ? left : kMaxLineBytes;
  const char* start = data_.data() + pos_;
  const char* nl = FindLineFeed(start, window);
  size_t len;
  if (nl != nullptr) {
    len = static_cast<size_t>(nl - start);
    pos_ += len + 1;
  } else if (left < kMaxLineBytes) {
    len = left;  // the last line, without a line feed
    pos_ = data_.size();
  } else {
    err_ = ErrTooLong();
    return false;
  }
  if (len > 0 && start[len - 1] == '\r') --len;
  line = std::string_view(start, len);
  ++lineNumber_;
  return true;
}

}  // namespace protocol
