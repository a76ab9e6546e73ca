/*
 * Turns the configured token entries into a table of digests and principals, and finds the
 * principal for a presented token. Building stops at the first bad entry and returns an error, so
 * a table is never partly filled from a refused list. Lookup depends on the checks made while
 * building: hashes are unique, so at most one entry can match.
 */
#include "app/auth/token_table.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "server/hostname_context.h"

namespace app::auth {

namespace {

// The entry's principal, or the reason it is refused.
platform::Result<Principal> principalOf(const config::APITokenConfig& entry) {
  if (entry.Name.empty()) return platform::Error::New("empty name");
  std::optional<Role> role = ParseRole(entry.Role);
  if (!role) return platform::Errorf("unknown role \"{}\" (viewer, operator or admin)", entry.Role);
  Principal p{.name = entry.Name, .role = *role};
  if (entry.Tenants.empty()) return platform::Error::New("no tenants (a list of host names, or \"*\" for all)");
  for (const std::string& tenant : entry.Tenants) {
    // The rest of the list is still checked after "*", so a bad name beside it refuses the entry.
    if (tenant == "*") {
      p.allTenants = true;
      continue;
    }
    // An empty name is refused without asking tenantOf; other names are stored in the form it
    // returns.
    std::optional<std::string> name = tenant.empty() ? std::nullopt : server::tenantOf(tenant);
    if (!name) return platform::Errorf("invalid tenant \"{}\"", tenant);
    p.tenants.push_back(std::move(*name));
  }
  return p;
}

}  // namespace

// The comparison is exact, so tenant must already be normalised as the stored names are.
bool Principal::MayReach(std::string_view tenant) const {
  return allTenants || std::find(tenants.begin(), tenants.end(), tenant) != tenants.end();
}

platform::Result<TokenTable> TokenTable::FromConfig(const config::APIAuthConfig& cfg) {
  TokenTable table;
  for (size_t i = 0; i < cfg.Tokens.size(); ++i) {
    const config::APITokenConfig& entry = cfg.Tokens[i];
    // Entries are numbered from 1 in messages, and the name is added when there is one: entry 2
    // ("hr-office").
    const std::string which =
        entry.Name.empty() ? fmt::format("entry {}", i + 1) : fmt::format("entry {} (\"{}\")", i + 1, entry.Name);
    platform::Result<Principal> principal = principalOf(entry);
    if (!principal) return platform::Errorf("{}: {}", which, principal.error());
    std::optional<platform::crypto::Sha256Digest> hash = platform::crypto::ParseSha256Hex(entry.Sha256);
    if (!hash) return platform::Errorf("{}: sha256 must be 64 hex digits (the SHA-256 of the token)", which);
    // Comparing the parsed digests, not their text, also catches one hash written in different
    // letter case.
    for (const Entry& earlier : table.entries_) {
      if (earlier.principal.name == principal->name) return platform::Errorf("{}: name used twice", which);
      if (earlier.hash == *hash) return platform::Errorf("{}: the same hash as \"{}\"", which, earlier.principal.name);
    }
    table.entries_.push_back(Entry{*hash, std::move(*principal)});
  }
  return table;
}

const Principal* TokenTable::Find(std::string_view token) const {
  const platform::crypto::Sha256Digest presented = platform::crypto::Sha256(token);
  const Principal* found = nullptr;
  // Every entry is compared, whatever matched before.
  for (const Entry& entry : entries_) {
    // No early exit here: leaving at the match would make the time depend on the entry's position.
    if (platform::crypto::ConstantTimeEqual(entry.hash, presented)) found = &entry.principal;
  }
  return found;
}

}  // namespace app::auth
