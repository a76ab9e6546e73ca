#include "protocol/redact.h"

#include "platform/base/strings.h"

namespace protocol {

namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Longer names first, so that a name is never cut short by a shorter one it begins with.
constexpr std::string_view kSecretNames[] = {"pushcommkey", "password", "commkey", "passwd", "comkey"};

// The length of a secret key name starting at line[i] (not preceded by a word character),
// or 0.
size_t SecretKeyAt(std::string_view line, size_t i) {
  const char first = line[i];
  if (first != 'p' && first != 'P' && first != 'c' && first != 'C') return 0;
  if (i > 0 && IsWordChar(line[i - 1])) return 0;
  for (std::string_view name : kSecretNames) {
    if (platform::EqualFoldASCII(line.substr(i, name.size()), name)) return name.size();
  }
  return 0;
}

}  // namespace

bool IsSecretKey(std::string_view key) {
  for (std::string_view name : kSecretNames) {
    if (platform::EqualFoldASCII(key, name)) return true;
  }
  return false;
}

namespace {

// Where the next secret pair at or after from begins: its key's position and length, and
// the position of its "=" (pos is npos when there is none).
struct SecretPair {
  size_t pos = std::string_view::npos;
  size_t keyLen = 0;
  size_t eq = 0;
};

SecretPair NextSecretPair(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    // Only 'p', 'P', 'c' and 'C' become 'p' or 'c' with the case bit set: a cheap filter.
    const char folded = static_cast<char>(text[i] | 0x20);
    if (folded != 'p' && folded != 'c') continue;
    const size_t keyLen = SecretKeyAt(text, i);
    if (keyLen == 0) continue;
    size_t j = i + keyLen;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j < text.size() && text[j] == '=') return {i, keyLen, j};
    i += keyLen - 1;
  }
  return {};
}

}  // namespace

bool HasSecret(std::string_view text) { return NextSecretPair(text, 0).pos != std::string_view::npos; }

std::string RedactSecrets(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  size_t i = 0;
  for (SecretPair pair = NextSecretPair(line, 0); pair.pos != std::string_view::npos;
       pair = NextSecretPair(line, i)) {
    out.append(line.substr(i, pair.eq + 1 - i));  // the text before, the key and the "="
    size_t end = line.find_first_of("\t&", pair.eq + 1);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view value = line.substr(pair.eq + 1, end - pair.eq - 1);
    out.append(platform::TrimSpace(value).empty() ? value : kRedacted);
    i = end;
  }
  out.append(line.substr(i));
  return out;
}

std::string RedactPairValue(std::string_view key, std::string_view value) {
  if (IsSecretKey(key)) return std::string(value.empty() ? value : kRedacted);
  std::string pair;
  pair.reserve(key.size() + 1 + value.size());
  pair.append(key).append("=").append(value);
  if (!HasSecret(pair)) return std::string(value);
  // A key that holds a secret pair itself runs on into the value: nothing of it is shown.
  if (HasSecret(key)) return std::string(kRedacted);
  return RedactSecrets(pair).substr(key.size() + 1);
}

std::map<std::string, std::string> RedactSecrets(const std::map<std::string, std::string>& args) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : args) out.emplace(RedactSecrets(key), RedactPairValue(key, value));
  return out;
}

}  // namespace protocol
