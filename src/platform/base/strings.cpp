/*
 * Scans and rewrites text byte by byte, recognising multi-byte white space by its UTF-8 sequence.
 * SpaceAt is the one table of what counts as space; trimming and field splitting both ask it,
 * forwards directly and backwards through SpaceBefore. Functions that return string_view give
 * slices of the input, so the caller's buffer must outlive them, while those that return
 * std::string build a new copy.
 */
#include "platform/base/strings.h"

namespace platform {

// Requires i < s.size(), since s[i] is read unchecked. The later bytes go through a bounds-checked
// lambda that yields 0 past the end, so a truncated sequence simply counts as no space.
size_t SpaceAt(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
  }
  auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xC2) {
    return (at(1) == 0x85 || at(1) == 0xA0) ? 2 : 0;
  }
  if (c == 0xE1) {  // U+1680
    return (at(1) == 0x9A && at(2) == 0x80) ? 3 : 0;
  }
  if (c == 0xE2) {
    unsigned char b1 = at(1), b2 = at(2);
    if (b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) return 3;
    if (b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
    return 0;
  }
  if (c == 0xE3) {  // U+3000
    return (at(1) == 0x80 && at(2) == 0x80) ? 3 : 0;
  }
  return 0;
}

namespace {
// Length of the white-space character ending at s[end-1], or 0.
size_t SpaceBefore(std::string_view s, size_t end) {
  auto c = static_cast<unsigned char>(s[end - 1]);
  if (c < 0x80) return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
  // Steps back two bytes, then three, and accepts only a space that fills the gap exactly; the end
  // >= len test keeps the start inside s.
  for (size_t len = 2; len <= 3 && len <= end; ++len) {
    if (SpaceAt(s, end - len) == len) return len;
  }
  return 0;
}
}  // namespace

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t n = SpaceAt(s, b);
    if (n == 0) break;
    b += n;
  }
  size_t e = s.size();
  // Stopping at b keeps all-space input from being trimmed twice; it gives an empty view.
  while (e > b) {
    size_t n = SpaceBefore(s, e);
    if (n == 0) break;
    e -= n;
  }
  return s.substr(b, e - b);
}

// Non-space text advances one byte at a time, as UTF-8 continuation bytes never match a lead byte
// in SpaceAt.
void AppendFields(std::string_view s, std::vector<std::string_view>& out) {
  size_t i = 0;
  while (i < s.size()) {
    size_t n;
    while (i < s.size() && (n = SpaceAt(s, i)) != 0) i += n;
    if (i >= s.size()) break;
    size_t start = i;
    while (i < s.size() && SpaceAt(s, i) == 0) ++i;
    out.push_back(s.substr(start, i - start));
  }
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> out;
  AppendFields(s, out);
  return out;
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and an empty s gives one empty piece.
std::vector<std::string_view> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
}

CutResult Cut(std::string_view s, std::string_view sep) {
  size_t pos = s.find(sep);
  if (pos == std::string_view::npos) return {s, {}, false};
  return {s.substr(0, pos), s.substr(pos + sep.size()), true};
}

bool HasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// Inserted text is not searched again: "aaa" with "aa" replaced by "b" gives "ba".
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  // An empty pattern would match without moving start forward, so the text is returned unchanged.
  if (from.empty()) return std::string(s);
  size_t start = 0;
  while (true) {
    size_t pos = s.find(from, start);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(start, pos - start)).append(to);
    start = pos + from.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

}  // namespace platform
