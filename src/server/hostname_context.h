#pragma once
// The tenant of a request is the host name under which it reached the server, taken from
// its Host value: the port is cut off (after the "]" of a bracketed IPv6 literal, else at
// the first ":"), ASCII letters are lower-cased and one trailing dot is dropped, so that
// "Acme.Example.:8081" and "acme.example" name one tenant and "[::1]" and "[::2]" two.
// An empty name gives the tenant "local"; a name longer than a DNS name can be (253
// bytes) names no tenant and the request is refused, so that memory keyed by tenant stays
// bounded. The push endpoint and the REST API derive their tenants here.
//
// The push wrapper puts the tenant into the request's context before the handler runs;
// its log entries go to the process-wide default logger.
// Thread-safety: the functions are pure; the returned handler may be called from any
// number of threads at once.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/server.h"

namespace server {

inline constexpr size_t kMaxHostnameBytes = 253;

// The host name of a Host value as described above (possibly empty), before its length
// is checked.
std::string hostnameOf(std::string_view host);

// The tenant of a request with this Host value: hostnameOf(host), or "local" when that is
// empty; nullopt when the name is longer than kMaxHostnameBytes.
std::optional<std::string> tenantOf(std::string_view host);

// Answers a request whose Host value names no tenant with 400 "Invalid host name";
// otherwise passes it on with the tenant in its context.
platform::http::Handler wrapWithHostnameContext(platform::http::Handler next);

}  // namespace server
