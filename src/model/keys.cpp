/*
 * Checks texts against the rules for keys and text fields and returns the fault, or an empty text
 * when there is none. KeyFault reports only the first fault it meets, and takes the control
 * character wording from TextFault so that both say the same.
 */
#include "model/keys.h"

#include <algorithm>

namespace model {

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, a UTF-8 byte of 0x80 or above is negative and would count as below
    // 0x20 without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

std::string_view TextFault(std::string_view text) {
  return HasControlCharacter(text) ? "must not contain control characters" : "";
}

std::string_view KeyFault(std::string_view key) {
  if (key.empty() || key == "." || key == ".." || key.find('/') != std::string_view::npos) {
    return "must not be empty, \".\" or \"..\", nor contain \"/\"";
  }
  if (HasControlCharacter(key)) return TextFault(key);
  if (key.find(' ') != std::string_view::npos) return "must not contain spaces";
  if (key.find('=') != std::string_view::npos) return "must not contain \"=\"";
  static_assert(kMaxKeyBytes == 64, "the text below names the limit");
  // Counts bytes, not characters: 33 two-byte letters make 66 bytes and are refused.
  if (key.size() > kMaxKeyBytes) return "must be at most 64 bytes long";
  return {};
}

}  // namespace model
