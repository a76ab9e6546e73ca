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

bool HasSecret(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t keyLen = SecretKeyAt(text, i);
    if (keyLen == 0) continue;
    size_t j = i + keyLen;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    if (j < text.size() && text[j] == '=') return true;
  }
  return false;
}

std::string RedactSecrets(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  size_t i = 0;
  while (i < line.size()) {
    const size_t keyLen = SecretKeyAt(line, i);
    if (keyLen == 0) {
      out.push_back(line[i++]);
      continue;
    }
    size_t j = i + keyLen;
    while (j < line.size() && (line[j] == ' ' || line[j] == '\t')) ++j;
    if (j >= line.size() || line[j] != '=') {
      out.append(line.substr(i, keyLen));
      i += keyLen;
      continue;
    }
    out.append(line.substr(i, j + 1 - i));
    size_t end = line.find_first_of("\t&", j + 1);
    if (end == std::string_view::npos) end = line.size();
    std::string_view value = line.substr(j + 1, end - j - 1);
    out.append(platform::TrimSpace(value).empty() ? value : kRedacted);
    i = end;
  }
  return out;
}

std::map<std::string, std::string> RedactSecrets(const std::map<std::string, std::string>& args) {
  std::map<std::string, std::string> out = args;
  for (auto& [key, value] : out) {
    if (IsSecretKey(key) && !value.empty()) value = std::string(kRedacted);
  }
  return out;
}

}  // namespace protocol
