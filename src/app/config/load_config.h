#pragma once
// Loading the configuration tree from the layered reader of this process.
//
// The file is named "config" (YAML, whatever its extension: none, .yaml, .yml or .json).
// An explicit path reads exactly that file; otherwise it is searched in ".", "./config",
// "/etc/orvex/" and "$HOME/.orvex", in this order, and finding none is not an error.
// Environment variables ORVEXREST_<KEY IN UPPER CASE, DOTS KEPT> override keys that have
// a default or appear in the file; a bound command-line flag overrides its key when it
// was given. Precedence: given flag > environment > file > default.
//
// Thread-safety: LoadConfig and BindFlag may be called from any thread; every call of
// LoadConfig reads the file and the environment again.
#include <functional>
#include <memory>
#include <string_view>

#include "app/config/config.h"
#include "platform/base/result.h"
#include "platform/config/reader.h"

namespace app::config {

// Reads the configuration, with the entries of server.api.auth.tokens_file appended to
// server.api.auth.tokens. Errors: "error reading config file: %w" (a named file that
// cannot be read, a YAML syntax error), "unable to read API tokens file: %w" and "unable
// to unmarshal config: %w" (a value that cannot be converted to its field's type, a
// storage.sync other than "normal" or "full", an API token entry that
// auth::TokenTable::FromConfig refuses) and "invalid TLS files: %w" (a certificate or key
// of server.api.tls or server.orvex.tls given alone, unreadable, or not matching). No
// partial configuration is returned.
platform::Result<Config> LoadConfig(std::string_view path);

// Reads the configuration again as it was read at start (LoadConfig of the same path),
// for settings that can change while the server runs.
using ConfigLoader = std::function<platform::Result<Config>()>;

// Binds the command-line flag `flagName` to `key` for every later LoadConfig and returns
// the flag's state; the command line calls Set on it when the flag is given. Binding the
// same key again replaces the earlier flag.
std::shared_ptr<platform::config::Flag> BindFlag(std::string_view flagName, std::string_view key);

}  // namespace app::config
