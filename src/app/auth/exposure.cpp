/*
 * Recognises loopback hosts from their text alone, without resolving names.
 */
#include "app/auth/exposure.h"

#include <arpa/inet.h>

#include <string>

#include "platform/base/strings.h"

namespace app::auth {

bool IsLoopbackHost(std::string_view host) {
  if (platform::EqualFoldASCII(host, "localhost")) return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace app::auth
