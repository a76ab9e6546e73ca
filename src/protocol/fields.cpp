#include "protocol/fields.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/strings.h"
#include "protocol/redact.h"
#include "protocol/typed_error.h"

namespace protocol {

namespace {

// Bytes by what they can start: 1 an ASCII white-space character, 2 a multi-byte sequence
// that may be Unicode white space (lead bytes 0xC2, 0xE1, 0xE2, 0xE3), 0 anything else.
constexpr std::array<uint8_t, 256> kByteClass = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) table[c] = 1;
  for (unsigned char c : {0xC2, 0xE1, 0xE2, 0xE3}) table[c] = 2;
  return table;
}();

inline uint8_t ClassOf(char c) { return kByteClass[static_cast<unsigned char>(c)]; }

#if defined(__SSE2__)
// Lines of up to this many bytes are split from a bit mask of their white space.
constexpr size_t kMaskedLineBytes = 64;

// The white space (tab to carriage return, or a space) and the bytes above 0x7F among 16
// bytes, one bit per byte.
struct ByteMasks {
  uint64_t space;
  uint64_t high;
};
inline ByteMasks Classify16(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Bytes above 0x7F compare as negative, so they are never taken for white space.
  const __m128i ws = _mm_or_si128(
      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')),
      _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('\t' - 1)), _mm_cmplt_epi8(bytes, _mm_set1_epi8('\r' + 1))));
  return {static_cast<uint16_t>(_mm_movemask_epi8(ws)), static_cast<uint16_t>(_mm_movemask_epi8(bytes))};
}

// SplitFields of line.substr(from) when that part has at most kMaskedLineBytes bytes, all
// ASCII: its white space is found 16 bytes at a time as one bit per byte, and the fields
// are the runs of clear bits. False, with nothing written, for a longer part or one that
// holds a byte above 0x7F (which may begin a multi-byte white-space character): the
// byte-wise loop reads those. Only the line's own bytes are read: a short part is read
// with the line bytes before it (which are not split) or, failing those, from a copy.
bool SplitShortAsciiFields(std::string_view line, size_t from, std::span<std::string_view> out, size_t& count) {
  const size_t n = line.size();
  const size_t len = n - from;
  if (len > kMaskedLineBytes) return false;
  uint64_t space = 0;
  uint64_t high = 0;
  // Adds the masks of the 16 bytes at line[at] to those of the part (at may lie before it).
  const auto add = [&](const ByteMasks& m, size_t at) {
    if (at >= from) {
      space |= m.space << (at - from);
      high |= m.high << (at - from);
    } else {
      space |= m.space >> (from - at);
      high |= m.high >> (from - at);
    }
  };
  size_t i = from;
  for (; i + 16 <= n; i += 16) add(Classify16(line.data() + i), i);
  if (i < n) {
    if (n >= 16) {
      add(Classify16(line.data() + n - 16), n - 16);
    } else {
      char buf[16] = {};
      std::memcpy(buf, line.data(), n);
      add(Classify16(buf), 0);
    }
  }
  if (high != 0) return false;
  // Past the end counts as white space, which ends the last field.
  if (len < kMaskedLineBytes) space |= ~uint64_t{0} << len;
  // A field starts at a non-space byte after a space (or at 0) and ends at a non-space byte
  // before a space.
  uint64_t starts = ~space & ((space << 1) | 1);
  uint64_t ends = ~space & ((space >> 1) | (uint64_t{1} << 63));
  const char* const base = line.data() + from;
  size_t fields = 0;
  while (starts != 0) {
    const auto begin = static_cast<size_t>(__builtin_ctzll(starts));
    const auto end = static_cast<size_t>(__builtin_ctzll(ends)) + 1;
    if (fields < out.size()) out[fields] = std::string_view(base + begin, end - begin);
    ++fields;
    starts &= starts - 1;
    ends &= ends - 1;
  }
  count = fields;
  return true;
}
#endif

}  // namespace

size_t SplitFields(std::string_view line, std::span<std::string_view> out) { return SplitFieldsFrom(line, 0, out); }

size_t SplitFieldsFrom(std::string_view line, size_t from, std::span<std::string_view> out) {
  size_t count = 0;
#if defined(__SSE2__)
  if (SplitShortAsciiFields(line, from, out, count)) return count;
#endif
  line.remove_prefix(from);
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    // A run of white space.
    while (i < n) {
      const uint8_t cls = ClassOf(line[i]);
      if (cls == 0) break;
      if (cls == 1) {
        ++i;
        continue;
      }
      const size_t len = platform::SpaceAt(line, i);
      if (len == 0) break;
      i += len;
    }
    if (i >= n) break;
    // A field: everything up to the next white-space character.
    const size_t start = i;
    while (i < n) {
      const uint8_t cls = ClassOf(line[i]);
      if (cls == 1 || (cls == 2 && platform::SpaceAt(line, i) != 0)) break;
      ++i;
    }
    if (count < out.size()) out[count] = line.substr(start, i - start);
    ++count;
  }
  return count;
}

platform::Error FieldCountError(std::string_view line, size_t minFields, size_t got) {
  return NewError(kParseError, "expected at least {} fields, got {} in line: '{}'", minFields, got,
                  RedactSecrets(line));
}

platform::Result<std::vector<std::string_view>> FieldsParser(std::string_view line, size_t minFields) {
  std::vector<std::string_view> fields(SplitFields(line, {}));
  SplitFields(line, fields);
  if (fields.size() < minFields) return FieldCountError(line, minFields, fields.size());
  return fields;
}

}  // namespace protocol
