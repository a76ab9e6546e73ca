/*
 * Cuts the token out of an Authorization value by checking its form from left to right, without
 * copying or looking the token up.
 */
#include "app/auth/bearer.h"

#include "platform/base/strings.h"

namespace app::auth {

namespace {

bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '+' || c == '/';
}

}  // namespace

std::optional<std::string_view> BearerToken(std::string_view value) {
  constexpr std::string_view kScheme = "bearer";
  // The value must be longer than the scheme, so "Bearer" alone stops here.
  if (value.size() <= kScheme.size() || !platform::EqualFoldASCII(value.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  std::string_view rest = value.substr(kScheme.size());
  const size_t start = rest.find_first_not_of(' ');
  // Position 0 means no space follows the scheme, as in "Bearerabc"; npos means only spaces do.
  if (start == 0 || start == std::string_view::npos) return std::nullopt;
  const std::string_view token = rest.substr(start);
  if (token.size() > kMaxTokenBytes) return std::nullopt;
  size_t i = 0;
  while (i < token.size() && isTokenChar(token[i])) ++i;
  // Padding alone, such as "==", is no token.
  if (i == 0) return std::nullopt;
  while (i < token.size() && token[i] == '=') ++i;
  if (i != token.size()) return std::nullopt;
  return token;
}

}  // namespace app::auth
