#pragma once
// The token of an Authorization value "Bearer <token>" (RFC 6750): the scheme in any
// case, one or more spaces, then a token of letters, digits and "-._~+/" followed by
// optional "=" padding, at most kMaxTokenBytes long.
//
// Thread-safety: pure function.
#include <cstddef>
#include <optional>
#include <string_view>

namespace app::auth {

inline constexpr size_t kMaxTokenBytes = 512;

// The token (a view into value), or nullopt when value is not of that form.
std::optional<std::string_view> BearerToken(std::string_view value);

}  // namespace app::auth
