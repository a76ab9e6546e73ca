/*
 * Reads settings through one reader shared by the whole process, decodes them into a fresh Config
 * and then checks what the field types alone cannot express. Flags bound through BindFlag land in
 * that same reader, so they must be bound before the LoadConfig that should see them. Each check
 * returns at the first failure, and cfg is handed out only after the last one passes.
 */
#include "app/config/load_config.h"

#include <mutex>

#include "app/auth/token_table.h"
#include "app/config/api_tokens.h"
#include "app/config/config_fields.h"
#include "platform/config/decoder.h"
#include "platform/config/reader.h"
#include "platform/http/tls_files.h"
#include "platform/sqlite/database.h"

namespace app::config {

namespace {

using platform::config::Reader;

// The defaults come from a default-constructed Config, so the initialisers of the structs remain
// their single source.
void InstallDefaults(Reader& reader) {
  Config defaults;
  VisitConfigFields(defaults, [&reader](std::string_view key, auto& field, auto hasDefault) {
    if constexpr (std::is_same_v<decltype(hasDefault), WithDefault>) {
      using platform::config::ToValue;  // and, by argument-dependent lookup, this package's
      reader.SetDefault(key, ToValue(field));
    }
  });
}

Reader& ProcessReader() {
  static Reader reader(platform::config::ReaderOptions{
      .envPrefix = "ORVEXREST",
      .fileName = "config",
      .extensions = {"yaml", "yml", "json"},
      .searchDirs = {".", "./config", "/etc/orvex/", "$HOME/.orvex"},
      .env = platform::config::ProcessEnvironment(),
  });
  static std::once_flag defaultsInstalled;
  // Runs before the reader is first handed out, so no caller sees it without defaults; concurrent
  // first callers wait here until they are installed.
  std::call_once(defaultsInstalled, InstallDefaults, std::ref(reader));
  return reader;
}

}  // namespace

platform::Result<Config> LoadConfig(std::string_view path) {
  platform::Result<platform::config::Settings> settings = ProcessReader().Read(path);
  if (!settings) return platform::Errorf("error reading config file: {}", settings.error());

  Config cfg;
  platform::config::Decoder decoder(*settings);
  VisitConfigFields(cfg, [&decoder](std::string_view key, auto& field, auto) { decoder.Field(key, field); });
  // Checked once after the walk, since the decoder keeps its error while the visitor returns
  // nothing.
  if (decoder.error()) return platform::Errorf("unable to unmarshal config: {}", decoder.error());
  // Refused here, at start, rather than when the storage is first opened.
  if (auto sync = platform::sqlite::ParseSync(cfg.Storage.Sync); !sync) {
    return platform::Errorf("unable to unmarshal config: storage.sync: {}", sync.error());
  }
  APIAuthConfig& auth = cfg.Server.API.Auth;
  if (!auth.TokensFile.empty()) {
    auto fromFile = ReadTokensFile(auth.TokensFile);
    if (!fromFile) return platform::Errorf("unable to read API tokens file: {}", fromFile.error());
    // Appended before the token check below, so entries from both places are validated together as
    // one list.
    auth.Tokens.insert(auth.Tokens.end(), fromFile->begin(), fromFile->end());
  }
  for (const auto& [key, tls] : {std::pair{"server.api.tls", &cfg.Server.API.TLS},
                                 std::pair{"server.orvex.tls", &cfg.Server.Orvex.TLS}}) {
    // With both names empty no files are configured for this listener, which is valid; exactly one
    // empty name is refused next.
    if (tls->CertFile.empty() && tls->KeyFile.empty()) continue;
    if (tls->CertFile.empty() || tls->KeyFile.empty()) {
      return platform::Errorf("invalid TLS files: {}: cert_file and key_file are given together", key);
    }
    if (platform::Error err = platform::http::CheckTLSFiles(tls->CertFile, tls->KeyFile)) {
      return platform::Errorf("invalid TLS files: {}: {}", key, err);
    }
  }
  // Refused at start rather than found out by the first client.
  if (auto tokens = auth::TokenTable::FromConfig(auth); !tokens) {
    // The table built for this check is dropped; only its error matters here.
    return platform::Errorf("unable to unmarshal config: server.api.auth.tokens: {}", tokens.error());
  }
  return cfg;
}

std::shared_ptr<platform::config::Flag> BindFlag(std::string_view flagName, std::string_view key) {
  auto flag = std::make_shared<platform::config::Flag>(std::string(flagName));
  // The reader and the caller share ownership of the flag, so a Set made through the returned
  // pointer after binding is seen by later loads.
  ProcessReader().BindFlag(key, flag);
  return flag;
}

}  // namespace app::config
