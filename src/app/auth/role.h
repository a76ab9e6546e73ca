#pragma once
// The roles of API tokens, each granting what the one before it grants and more:
//   viewer    every read (GET)
//   operator  also device commands and changes of users, fingerprints and workcodes
//   admin     everything, also the integration's synchronisations
// and what a route asks of the token that calls it.
//
// Thread-safety: plain values and pure functions.
#include <optional>
#include <string_view>

namespace app::auth {

enum class Role { kViewer, kOperator, kAdmin };

// "viewer", "operator" or "admin" (exactly); nullopt for anything else.
std::optional<Role> ParseRole(std::string_view name);
std::string_view RoleName(Role role);

// Whether a token of role `held` may do what needs `needed`.
constexpr bool Grants(Role held, Role needed) { return held >= needed; }

// What a route asks of its caller: a token of at least `role`. The health check (`health`)
// is served without one unless server.api.auth.protect_health says otherwise.
struct Need {
  Role role;
  bool health = false;
};

inline constexpr Need kView{Role::kViewer};
inline constexpr Need kOperate{Role::kOperator};
inline constexpr Need kAdminister{Role::kAdmin};
inline constexpr Need kHealthCheck{Role::kViewer, true};

}  // namespace app::auth
