#pragma once
// The keys under which the request-context entries are stored. Only this package and its
// tests use them directly; everyone else goes through context.h.
#include "platform/base/context.h"

namespace model::detail {

inline constexpr platform::ContextKey kHostnameKey{"httpHostname"};
inline constexpr platform::ContextKey kStampKey{"stamp"};
inline constexpr platform::ContextKey kTableKey{"table"};

}  // namespace model::detail
