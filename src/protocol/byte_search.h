#pragma once
// The search for one byte that every line of an upload body goes through (its line feed,
// its first tab). Nearly every line is short, so the search looks at the first bytes 16 at
// a time in line, without a call, and hands a longer search on to memchr.
//
// Thread-safety: a pure function.
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace protocol {

// memchr(p, c, n): the first c among the n bytes at p, or nullptr.
inline const char* FindByte(const char* p, size_t n, char c) {
  size_t i = 0;
#if defined(__SSE2__)
  constexpr size_t kInlineBytes = 64;
  const __m128i wanted = _mm_set1_epi8(c);
  for (; i + 16 <= n && i < kInlineBytes; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)); mask != 0) {
      return p + i + __builtin_ctz(static_cast<unsigned>(mask));
    }
  }
#endif
  return static_cast<const char*>(std::memchr(p + i, c, n - i));
}

}  // namespace protocol
