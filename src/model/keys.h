#pragma once
// What a key may be: a user's PIN, a workcode's code, a terminal's serial number. A key is
// a path segment of its own API endpoints (/api/users/{pin}, /api/devices/{serial}, ...)
// and a field of the terminals' tab- and space-separated lines, so a key is
//   - not empty, not "." or "..", and holds no "/" (the API could never address it),
//   - free of control characters (bytes 0x00-0x1F and 0x7F), spaces and "=" (they
//     separate fields, pairs and a pair's key from its value in the terminals' lines, so
//     such a key would carry other pairs in, a password among them),
//   - at most kMaxKeyBytes bytes long (a longer one would not fit a request line).
// Every place that accepts a key from outside checks it here, so that a key stored by one
// path is addressable by all the others.
// Thread-safety: pure functions.
#include <cstddef>
#include <string_view>

namespace model {

inline constexpr size_t kMaxKeyBytes = 64;

// Why key is not acceptable, as the end of a sentence about the field that holds it
// ("must not contain spaces"), or an empty text when it is acceptable. The key itself is
// never part of the text.
std::string_view KeyFault(std::string_view key);

// True when text holds a control character (bytes 0x00-0x1F and 0x7F).
bool HasControlCharacter(std::string_view text);

// The fault of a text field (KeyFault's form) or empty: a text field holds no control
// character.
std::string_view TextFault(std::string_view text);

}  // namespace model
