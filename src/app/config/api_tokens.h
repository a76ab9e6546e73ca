#pragma once
// How the list of API tokens is read from configuration values, and how the tokens file
// is read.
//
// In the configuration file the list is a YAML sequence of mappings:
//
//   tokens:
//     - name: ci
//       sha256: 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//       role: viewer
//       tenants: ["*"]
//
// An environment variable gives the same list as one YAML flow text
// ('[{name: ci, sha256: ..., role: viewer, tenants: "*"}]'). "tenants" takes a list or
// one text (a comma-separated text is split like every list). An entry with a key other
// than these four is refused, so that a misspelt key is not silently dropped. Whether the
// values make sense (role, hash, name) is checked by the access control
// (app/auth/token_table.h), which LoadConfig consults.
//
// Thread-safety: pure functions.
#include <string_view>
#include <vector>

#include "app/config/config.h"
#include "platform/base/error.h"
#include "platform/base/result.h"
#include "platform/config/value.h"

namespace app::config {

// Found by argument-dependent lookup from the configuration decoder.
platform::Error Convert(const platform::config::Value& v, std::vector<APITokenConfig>& out);
platform::config::Value ToValue(const std::vector<APITokenConfig>& tokens);

// The "tokens" list of the YAML file at path (a mapping holding that one key); an empty
// file gives no tokens.
platform::Result<std::vector<APITokenConfig>> ReadTokensFile(std::string_view path);

}  // namespace app::config
