#pragma once
// Reloading secrets without a restart, on SIGHUP: the API tokens of the configuration read
// again (config.yaml, the environment, server.api.auth.tokens_file), and the certificate
// and key files of both listeners, read again at the paths the servers started with. Open
// connections are not dropped: they keep the certificate they were served; requests and
// connections that come later get the new material.
//
// Each part stands on its own. A configuration that does not load, or whose tokens are
// refused, keeps the current tokens; a pair of TLS files that does not load (unreadable,
// not PEM, a key that does not match the certificate) keeps that listener's current pair.
// Each failure is logged at error level with why ("Reload failed: keeping the current API
// tokens", "Reload failed: keeping the current TLS certificate" with "server"); what took
// effect at info level ("Reloaded API tokens" with "tokens", "Reloaded TLS certificate"
// with "server"). The other settings of the configuration read again are not applied
// (they need a restart); a change of server.api.auth.enabled is pointed out with a
// warning. No token, hash or key is logged.
//
// Thread-safety: ReloadSecrets may be called from any thread while the servers serve; two
// calls at once are not expected (the hangup watcher makes one at a time).
#include "app/api/server.h"
#include "app/config/config.h"
#include "app/config/load_config.h"
#include "orvex/server.h"
#include "platform/base/result.h"
#include "platform/log/logger.h"

namespace app::cmd {

// running is the configuration the servers were started with.
void ReloadSecrets(const config::ConfigLoader& load, const config::Config& running, api::Server& api,
                   orvex::Server& orvex, const platform::log::Logger& logger);

}  // namespace app::cmd
