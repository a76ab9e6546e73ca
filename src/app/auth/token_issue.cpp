/*
 * Creates a random token with its configuration entry and prints that entry as YAML. The entry
 * carries only the hash, so the returned token is the one place where the secret can be read.
 */
#include "app/auth/token_issue.h"

#include <utility>

#include "app/auth/token_table.h"
#include "platform/base/json_escape.h"
#include "platform/crypto/random.h"
#include "platform/crypto/sha256.h"

namespace app::auth {

namespace {

constexpr size_t kTokenBytes = 32;

// A JSON string is a YAML double-quoted scalar.
std::string yamlQuoted(std::string_view text) {
  std::string out;
  platform::AppendJSONQuoted(out, text, false);
  return out;
}

}  // namespace

platform::Result<IssuedToken> IssueToken(std::string name, std::string role, std::vector<std::string> tenants) {
  if (tenants.empty()) tenants.emplace_back("*");
  platform::Result<std::string> secret = platform::crypto::RandomBytes(kTokenBytes);
  if (!secret) return secret.error();
  IssuedToken issued;
  issued.token = platform::crypto::Base64URL(*secret);
  issued.entry.Name = std::move(name);
  // The hash covers the base64 text, not the raw bytes, because TokenTable::Find hashes the token
  // as the client presents it.
  issued.entry.Sha256 = platform::crypto::Sha256Hex(issued.token);
  issued.entry.Role = std::move(role);
  issued.entry.Tenants = std::move(tenants);
  config::APIAuthConfig check;
  check.Tokens = {issued.entry};
  // A trial table applies the configuration's own rules, so a bad role or tenant fails here. It
  // holds this entry alone; a name clash shows only when FromConfig sees both entries.
  if (auto table = TokenTable::FromConfig(check); !table) return table.error();
  return issued;
}

std::string EntryYAML(const config::APITokenConfig& entry) {
  std::string out = "- name: " + yamlQuoted(entry.Name) + "\n";
  out += "  sha256: " + entry.Sha256 + "\n";
  out += "  role: " + yamlQuoted(entry.Role) + "\n";
  out += "  tenants: [";
  for (size_t i = 0; i < entry.Tenants.size(); ++i) {
    if (i > 0) out += ", ";
    out += yamlQuoted(entry.Tenants[i]);
  }
  out += "]\n";
  return out;
}

}  // namespace app::auth
