/*
 * Turns duration text into nanoseconds and back. Parsing adds up number and unit pairs in an
 * unsigned total, checked against the signed maximum before the sign is applied. Formatting fills
 * a fixed buffer from right to left, so its helpers pass along the start index and divide the
 * value down as they write digits.
 */
#include "platform/base/duration.h"

#include <cstdint>
#include <limits>

namespace platform {
namespace {

Error InvalidDuration(std::string_view text) {
  return Errorf("time: invalid duration \"{}\"", text);
}

// Reads leading decimal digits into x (overflow reported), advancing i.
bool LeadingInt(std::string_view s, size_t& i, uint64_t& x, bool& overflow) {
  size_t start = i;
  x = 0;
  overflow = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    // The bound leaves room for any next digit, so the multiplication cannot wrap; digits after an
    // overflow are still consumed.
    if (x > (std::numeric_limits<uint64_t>::max() - 9) / 10) {
      overflow = true;
    } else {
      x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    }
  }
  return i > start;
}

}  // namespace

Result<Duration> ParseDuration(std::string_view text) {
  std::string_view s = text;
  bool neg = false;
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    i = 1;
  }
  if (s.substr(i) == "0") return Duration(0);
  if (i >= s.size()) return InvalidDuration(text);

  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t total = 0;
  while (i < s.size()) {
    if (!(s[i] == '.' || (s[i] >= '0' && s[i] <= '9'))) return InvalidDuration(text);
    uint64_t whole = 0;
    bool overflow = false;
    bool pre = LeadingInt(s, i, whole, overflow);
    if (overflow) return InvalidDuration(text);
    uint64_t frac = 0;
    double scale = 1;
    bool post = false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      size_t start = i;
      for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        // Neither frac nor scale changes for a dropped digit, so their ratio stays right.
        if (frac > (std::numeric_limits<uint64_t>::max() - 9) / 10) continue;  // drop extra digits
        frac = frac * 10 + static_cast<uint64_t>(s[i] - '0');
        scale *= 10;
      }
      post = i > start;
    }
    // Digits on one side of the point are enough: ".5s" and "1.s" pass, ".s" does not.
    if (!pre && !post) return InvalidDuration(text);

    // The unit runs up to the next digit or point, so "1m30s" gives "m" first and "5ms" is not
    // read as minutes.
    size_t ustart = i;
    while (i < s.size() && s[i] != '.' && !(s[i] >= '0' && s[i] <= '9')) ++i;
    std::string_view unitText = s.substr(ustart, i - ustart);
    if (unitText.empty()) return Errorf("time: missing unit in duration \"{}\"", text);
    uint64_t unit = 0;
    if (unitText == "ns") unit = 1;
    else if (unitText == "us" || unitText == "\xC2\xB5s" || unitText == "\xCE\xBCs") unit = 1000;
    else if (unitText == "ms") unit = 1000000;
    else if (unitText == "s") unit = 1000000000;
    else if (unitText == "m") unit = 60ULL * 1000000000;
    else if (unitText == "h") unit = 3600ULL * 1000000000;
    else return Errorf("time: unknown unit \"{}\" in duration \"{}\"", unitText, text);

    if (whole > kMax / unit) return InvalidDuration(text);
    uint64_t v = whole * unit;
    if (frac > 0) {
      // For "1.5h", frac is 5 and scale is 10, which adds 5 * 360000000000 to the whole hour; a
      // remainder below one nanosecond is cut off.
      v += static_cast<uint64_t>(static_cast<double>(frac) * (static_cast<double>(unit) / scale));
      if (v > kMax) return InvalidDuration(text);
    }
    total += v;
    // Both addends are at most kMax, so the unsigned sum cannot wrap before this test.
    if (total > kMax) return InvalidDuration(text);
  }
  auto result = static_cast<int64_t>(total);
  return Duration(neg ? -result : result);
}

Result<Duration> ParseConfigDuration(std::string_view text) {
  if (text.find_first_of("nsumh") != std::string_view::npos ||
      text.find("\xC2\xB5") != std::string_view::npos) {
    return ParseDuration(text);
  }
  // "1500" becomes "1500ns"; an error for such a text quotes it with the added unit.
  std::string withUnit(text);
  withUnit += "ns";
  return ParseDuration(withUnit);
}

namespace {
// Writes v/10^prec with trailing zeros of the fraction dropped, into the end of buf.
// Returns the new start index.
size_t FormatFrac(char* buf, size_t w, uint64_t& v, int prec) {
  // Digits come out lowest first, and zeros are skipped until the first nonzero one: 1500 with
  // prec 3 writes ".5" and leaves v at 1.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) buf[--w] = static_cast<char>('0' + digit);
    v /= 10;
  }
  if (print) buf[--w] = '.';
  return w;
}

size_t FormatInt(char* buf, size_t w, uint64_t v) {
  if (v == 0) {
    buf[--w] = '0';
    return w;
  }
  while (v > 0) {
    buf[--w] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return w;
}
}  // namespace

std::string FormatDuration(Duration d) {
  char buf[32];
  size_t w = sizeof buf;
  int64_t n = d.count();
  bool neg = n < 0;
  // Adding 1 before negating keeps the lowest int64_t, whose magnitude has no signed form, from
  // overflowing.
  uint64_t u = neg ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
  if (u < 1000000000) {
    int prec = 0;
    buf[--w] = 's';
    --w;
    if (u == 0) return "0s";
    if (u < 1000) {
      prec = 0;
      buf[w] = 'n';
    } else if (u < 1000000) {
      prec = 3;
      // "µs" in UTF-8 takes two bytes.
      buf[w] = '\xB5';
      buf[--w] = '\xC2';
    } else {
      prec = 6;
      buf[w] = 'm';
    }
    w = FormatFrac(buf, w, u, prec);
    w = FormatInt(buf, w, u);
  } else {
    buf[--w] = 's';
    w = FormatFrac(buf, w, u, 9);
    // FormatFrac has reduced u to whole seconds: 5400 gives 0s, then the remaining 90 minutes give
    // 30m and 1h.
    w = FormatInt(buf, w, u % 60);
    u /= 60;
    if (u > 0) {
      buf[--w] = 'm';
      w = FormatInt(buf, w, u % 60);
      u /= 60;
      if (u > 0) {
        buf[--w] = 'h';
        w = FormatInt(buf, w, u);
      }
    }
  }
  if (neg) buf[--w] = '-';
  return std::string(buf + w, sizeof buf - w);
}

}  // namespace platform
