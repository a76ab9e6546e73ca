#pragma once
// Small text helpers shared by every component. "White space" follows the Unicode
// definition used by the terminals' formats: ASCII \t \n \v \f \r and space, U+0085,
// U+00A0 and the other Unicode space characters (in UTF-8).
// Thread-safety: pure functions.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

std::string_view TrimSpace(std::string_view s);
// Splits at runs of white space; no empty fields.
std::vector<std::string_view> Fields(std::string_view s);
// Appends the fields of s to out (no allocation when out has capacity).
void AppendFields(std::string_view s, std::vector<std::string_view>& out);
// Splits at every occurrence of sep (sep non-empty); n pieces for n-1 separators.
std::vector<std::string_view> Split(std::string_view s, std::string_view sep);
// Cuts s around the first sep: (before, after, found).
struct CutResult {
  std::string_view before;
  std::string_view after;
  bool found = false;
};
CutResult Cut(std::string_view s, std::string_view sep);

bool HasPrefix(std::string_view s, std::string_view prefix);
bool EqualFoldASCII(std::string_view a, std::string_view b);
std::string ToLowerASCII(std::string_view s);
std::string ToUpperASCII(std::string_view s);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// Length in bytes of the white-space character starting at s[i], or 0 if none.
size_t SpaceAt(std::string_view s, size_t i);

}  // namespace platform
