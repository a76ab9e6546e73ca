#pragma once
// The configured API tokens, by the SHA-256 of each token (the tokens themselves are
// never held), with the name, role and tenants of each.
//
// FromConfig refuses, naming the entry: an empty name, a name used twice, a sha256 that
// is not 64 hex digits, a hash used twice, a role other than viewer, operator or admin,
// no tenants, and a tenant that names no tenant. Tenant names are normalised as the
// requests' tenants are (server::tenantOf: port cut, lower case, trailing dot dropped);
// "*" stands for every tenant.
//
// Find hashes the presented token and compares the digest with every entry's in constant
// time, so the time taken tells nothing about how close a guess came.
//
// Thread-safety: immutable after construction; Find may be called from any thread.
#include <string>
#include <string_view>
#include <vector>

#include "app/auth/role.h"
#include "app/config/config.h"
#include "platform/base/result.h"
#include "platform/crypto/sha256.h"

namespace app::auth {

// Who a token speaks for.
struct Principal {
  std::string name;
  Role role = Role::kViewer;
  bool allTenants = false;
  std::vector<std::string> tenants{};  // normalised; unused with allTenants

  bool MayReach(std::string_view tenant) const;
};

class TokenTable {
 public:
  static platform::Result<TokenTable> FromConfig(const config::APIAuthConfig& cfg);

  // The principal of the token, or nullptr when no entry holds its hash.
  const Principal* Find(std::string_view token) const;
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    platform::crypto::Sha256Digest hash;
    Principal principal;
  };
  std::vector<Entry> entries_;
};

}  // namespace app::auth
