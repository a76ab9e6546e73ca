#pragma once
// The tenant of a terminal's request is the host name under which it reached the server:
// the Host value cut before its first ":" (a port, or an IPv6 literal's first colon), or
// "local" when that is empty. The wrapper puts it into the request's context before the
// push handler runs. Both its log entries go to the process-wide default logger.
// Thread-safety: the returned handler may be called from any number of threads at once.
#include <string>
#include <string_view>

#include "platform/http/server.h"

namespace server {

// The Host value cut before its first ":" (possibly empty).
std::string_view hostnameOf(std::string_view host);

platform::http::Handler wrapWithHostnameContext(platform::http::Handler next);

}  // namespace server
