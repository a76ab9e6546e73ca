#pragma once
// Shortest round-trip text of a 64-bit float, in the form JSON documents of this system
// use: plain decimal notation for 1e-6 <= |x| < 1e21 (and for zero), exponent notation
// otherwise with a negative exponent's leading zero dropped ("1e-7", "1.5e+21").
// Thread-safety: pure function.
#include <cstddef>
#include <string>

namespace platform::json {

// Appends the text of a finite x to out. Non-finite values have no JSON form; they are
// written as null.
void AppendFloat(std::string& out, double x);
// The same written at p (at most kFloatMaxBytes bytes); returns the end of the text.
inline constexpr size_t kFloatMaxBytes = 48;
char* PutFloat(char* p, double x);

}  // namespace platform::json
