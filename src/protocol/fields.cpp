#include "protocol/fields.h"

#include "platform/base/strings.h"
#include "protocol/typed_error.h"

namespace protocol {

namespace {
// The length of the white-space character at line[i], or 0; ASCII inline, the rest of
// Unicode through SpaceAt.
inline size_t SpaceLen(std::string_view line, size_t i) {
  const auto c = static_cast<unsigned char>(line[i]);
  if (c < 0x80) return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
  return platform::SpaceAt(line, i);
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
  return NewError(kParseError, "expected at least {} fields, got {} in line: '{}'", minFields, got, line);
}

platform::Result<std::vector<std::string_view>> FieldsParser(std::string_view line, size_t minFields) {
  std::vector<std::string_view> fields(SplitFields(line, {}));
  SplitFields(line, fields);
  if (fields.size() < minFields) return FieldCountError(line, minFields, fields.size());
  return fields;
}

}  // namespace protocol
