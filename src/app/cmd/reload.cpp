/*
 * Renews the API tokens and TLS certificates of running servers. ReloadSecrets handles the tokens
 * first, then the TLS files of each listener that uses them; a failed step is logged and the next
 * one still runs.
 */
#include "app/cmd/reload.h"

namespace app::cmd {

namespace {

void reloadTokens(const config::ConfigLoader& load, const config::Config& running, api::Server& api,
                  const platform::log::Logger& logger) {
  constexpr std::string_view kKept = "Reload failed: keeping the current API tokens";
  platform::Result<config::Config> cfg = load();
  if (!cfg) {
    logger.Error().Err(cfg.error()).Msg(kKept);
    return;
  }
  // Compared for the warning only: the tokens read again are still handed over below.
  if (cfg->Server.API.Auth.Enabled != running.Server.API.Auth.Enabled) {
    logger.Warn()
        .Bool("enabled", running.Server.API.Auth.Enabled)
        .Msg("server.api.auth.enabled changes only with a restart; access control stays as it was");
  }
  platform::Result<size_t> tokens = api.ReplaceTokens(cfg->Server.API.Auth);
  if (!tokens) {
    logger.Error().Err(tokens.error()).Msg(kKept);
    return;
  }
  logger.Info().Int("tokens", static_cast<int64_t>(*tokens)).Msg("Reloaded API tokens");
}

void reportTLS(std::string_view server, const platform::Error& err, const platform::log::Logger& logger) {
  if (err) {
    logger.Error().Str("server", server).Err(err).Msg("Reload failed: keeping the current TLS certificate");
    return;
  }
  logger.Info().Str("server", server).Msg("Reloaded TLS certificate");
}

}  // namespace

void ReloadSecrets(const config::ConfigLoader& load, const config::Config& running, api::Server& api,
                   orvex::Server& orvex, const platform::log::Logger& logger) {
  logger.Info().Msg("Reloading API tokens and TLS certificates");
  reloadTokens(load, running, api, logger);
  // The conditions look at running and not at the file read again, because they concern what the
  // listeners were started with.
  if (!running.Server.API.TLS.CertFile.empty()) reportTLS("REST API", api.ReloadTLS(), logger);
  // EnableTLS counts as well, since the server then serves a generated certificate without any
  // CertFile being set.
  if (!running.Server.Orvex.TLS.CertFile.empty() || running.Server.Orvex.EnableTLS) {
    reportTLS("Orvex", orvex.ReloadTLS(), logger);
  }
}

}  // namespace app::cmd
