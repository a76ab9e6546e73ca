/*
 * Converts roles to and from their configured names; the two functions must agree, so a new role
 * needs a line in both.
 */
#include "app/auth/role.h"

namespace app::auth {

std::optional<Role> ParseRole(std::string_view name) {
  if (name == "viewer") return Role::kViewer;
  if (name == "operator") return Role::kOperator;
  if (name == "admin") return Role::kAdmin;
  return std::nullopt;
}

std::string_view RoleName(Role role) {
  switch (role) {
    case Role::kViewer:
      return "viewer";
    case Role::kOperator:
      return "operator";
    case Role::kAdmin:
      return "admin";
  }
  // Reached only by a value outside the enum.
  return "viewer";
}

}  // namespace app::auth
