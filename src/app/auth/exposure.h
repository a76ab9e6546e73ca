#pragma once
// Whether a listen host keeps a server to this machine: the start-up warning about an API
// open to the network without access control rests on it.
//
// Thread-safety: pure function.
#include <string_view>

namespace app::auth {

// "localhost", an IPv4 address in 127.0.0.0/8 or "::1" (bracketed or not). An empty host
// (every interface) and any other name or address is not.
bool IsLoopbackHost(std::string_view host);

}  // namespace app::auth
