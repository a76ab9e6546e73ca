#include "platform/json/float_format.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace platform::json {

void AppendFloat(std::string& out, double x) {
  char buf[kFloatMaxBytes];
  out.append(buf, static_cast<size_t>(PutFloat(buf, x) - buf));
}

char* PutFloat(char* p, double x) {
  if (!std::isfinite(x)) {
    std::memcpy(p, "null", 4);
    return p + 4;
  }
  // The shortest digits that read back as x, always taken in exponent form: "d.ddde±XX".
  char sci[32];
  const auto res = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
  size_t n = static_cast<size_t>(res.ptr - sci);

  const double a = std::fabs(x);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    // Exponent form as it stands, except that "e-07" becomes "e-7".
    if (n >= 4 && sci[n - 4] == 'e' && sci[n - 3] == '-' && sci[n - 2] == '0') {
      sci[n - 2] = sci[n - 1];
      --n;
    }
    std::memcpy(p, sci, n);
    return p + n;
  }

  // Plain decimal form built from the same digits, so that large values keep their
  // shortest digits followed by zeros instead of the binary value's exact expansion.
  size_t i = 0;
  if (sci[0] == '-') {
    *p++ = '-';
    i = 1;
  }
  char digits[24];
  size_t k = 0;
  for (; i < n && sci[i] != 'e'; ++i) {
    if (sci[i] != '.') digits[k++] = sci[i];
  }
  int exp = 0;
  std::from_chars(sci + i + 1 + (sci[i + 1] == '+' ? 1 : 0), sci + n, exp);

  char* buf = p;
  size_t m = 0;
  if (exp >= 0) {
    const size_t intLen = static_cast<size_t>(exp) + 1;
    for (size_t j = 0; j < intLen; ++j) buf[m++] = j < k ? digits[j] : '0';
    if (k > intLen) {
      buf[m++] = '.';
      for (size_t j = intLen; j < k; ++j) buf[m++] = digits[j];
    }
  } else {
    buf[m++] = '0';
    buf[m++] = '.';
    for (int z = -1; z > exp; --z) buf[m++] = '0';
    for (size_t j = 0; j < k; ++j) buf[m++] = digits[j];
  }
  return buf + m;
}

}  // namespace platform::json
