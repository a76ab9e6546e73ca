#include "protocol/fields.h"

#include <array>
#include <cstdint>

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

// The length of the white-space character at line[i], or 0.
inline size_t SpaceLen(std::string_view line, size_t i) {
  switch (kByteClass[static_cast<unsigned char>(line[i])]) {
    case 0: return 0;
    case 1: return 1;
    default: return platform::SpaceAt(line, i);
  }
}

}  // namespace

size_t SplitFields(std::string_view line, std::span<std::string_view> out) {
  size_t count = 0;
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    size_t len;
    while (i < n && (len = SpaceLen(line, i)) != 0) i += len;
    if (i >= n) break;
    const size_t start = i;
    while (i < n && SpaceLen(line, i) == 0) ++i;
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
