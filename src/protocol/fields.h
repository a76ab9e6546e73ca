#pragma once
// The white-space field reader of attendance lines: a line split at runs of white space
// (Unicode white space, as TrimSpace defines it), so that empty fields never appear.
//
// Thread-safety: pure functions.
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace protocol {

// The fields of line, or the PARSE_ERROR "expected at least %d fields, got %d in line:
// '%s'" when there are fewer than minFields.
platform::Result<std::vector<std::string_view>> FieldsParser(std::string_view line, size_t minFields);

// Splits line into fields without allocating: the first out.size() fields go to out, and
// the result is the number of fields in the whole line.
size_t SplitFields(std::string_view line, std::span<std::string_view> out);
// SplitFields of line.substr(from), for a caller that holds the whole line: the bytes
// before from may be read, which lets a short rest be read in whole blocks.
size_t SplitFieldsFrom(std::string_view line, size_t from, std::span<std::string_view> out);

// The error FieldsParser gives for a line of `got` fields.
platform::Error FieldCountError(std::string_view line, size_t minFields, size_t got);

}  // namespace protocol
