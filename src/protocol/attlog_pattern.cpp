#include "protocol/attlog_pattern.h"

namespace protocol {

namespace {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// \s of the pattern's syntax: [\t\n\f\r ] (no vertical tab).
inline bool IsPatternSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// After the first tab: "dddd-dd-dd", a white-space character (the space here), "dd:dd:dd"
// and a tab; d stands for a digit.
constexpr std::string_view kStampShape = "dddd-dd-dd dd:dd:dd\t";

}  // namespace

bool MatchesAttLogPattern(std::string_view line) { return MatchesAttLogPattern(line, line.find('\t')); }

bool MatchesAttLogPattern(std::string_view line, size_t tab) {
  // [^\t]+ cannot pass a tab, so the tab after it is the first one of the line.
  if (tab == std::string_view::npos || tab == 0) return false;
  const std::string_view rest = line.substr(tab + 1);
  if (rest.size() < kStampShape.size()) return false;
  for (size_t i = 0; i < kStampShape.size(); ++i) {
    const char want = kStampShape[i];
    const char c = rest[i];
    bool ok;
    switch (want) {
      case 'd': ok = IsDigit(c); break;
      case ' ': ok = IsPatternSpace(c); break;
      default: ok = c == want; break;
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace protocol
