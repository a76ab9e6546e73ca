#pragma once
// Making a new API token: a random secret for the client and the configuration entry that
// holds its hash, for `rest-server token create`.
//
// The token is 32 bytes (256 bits) from the kernel's random source in URL-safe base64
// (43 characters). The entry is checked with the same rules as the configuration
// (TokenTable::FromConfig); no tenants means every tenant ("*").
//
// Thread-safety: pure functions.
#include <string>
#include <string_view>
#include <vector>

#include "app/config/config.h"
#include "platform/base/result.h"

namespace app::auth {

struct IssuedToken {
  std::string token;  // shown to the operator once, never stored
  config::APITokenConfig entry;
};

platform::Result<IssuedToken> IssueToken(std::string name, std::string role, std::vector<std::string> tenants);

// The entry as one item of a YAML list, ready to go under server.api.auth.tokens or
// under "tokens" in the tokens file; texts are quoted, so any name reads back as given.
std::string EntryYAML(const config::APITokenConfig& entry);

}  // namespace app::auth
