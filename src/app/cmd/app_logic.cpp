#include "app/cmd/app_logic.h"

#include <fmt/format.h>

#include <chrono>
#include <string>

#include "app/api/server.h"
#include "app/bridge/facade_options.h"
#include "app/cmd/error_queue.h"
#include "app/cmd/reload.h"
#include "app/cmd/server_task.h"
#include "app/cmd/storage_setup.h"
#include "app/integration/manager.h"
#include "app/integration/registry.h"
#include "app/integration/scheduler.h"
#include "app/storage/audit_table.h"
#include "app/storage/manager.h"
#include "platform/service/hangup_watcher.h"

namespace app::cmd {

namespace {

using namespace std::chrono_literals;

constexpr platform::Duration kShutdownBudget = 15s;

std::string listenAddress(const std::string& host, int64_t port) { return fmt::format("{}:{}", host, port); }

// None when the integration is disabled; else the configured provider, or the no-op
// provider standing in for a missing type or a provider that cannot be created.
std::shared_ptr<integration::IntegrationManager> chooseIntegration(const config::IntegrationConfig& cfg,
                                                                   const platform::log::Logger& logger) {
  if (!cfg.Enabled) return nullptr;
  if (cfg.Type.empty()) return integration::NewManager(&cfg, logger);
  auto created = integration::CreateIntegration(cfg.Type, &cfg, logger);
  if (!created) {
    logger.Error()
        .Err(created.error())
        .Str("provider_type", cfg.Type)
        .Msg("Failed to create custom integration manager, continuing without integration.");
    return integration::NewManager(&cfg, logger);
  }
  logger.Info().Str("provider_type", cfg.Type).Msg("Custom integration manager created");
  return std::move(created.value());
}

}  // namespace

std::unique_ptr<orvex::Server> createOrvexServer(const config::Config& cfg,
                                                 const std::shared_ptr<bridge::Handlers>& handlers,
                                                 const platform::log::Logger& logger,
                                                 const storage::FacadeJournals& journals) {
  return orvex::Server::NewServer(bridge::FacadeOptions(cfg, handlers, logger, journals));
}

platform::Error startAppLogic(const platform::Context& ctx, const config::Config& cfg,
                              const platform::log::Logger& logger, const config::ConfigLoader& reloadConfig) {
  storage::Manager storageManager(logger);
  // Everything stored is read back before either server listens; the journal it attaches
  // outlives the servers and the scheduler (declared before them).
  const std::unique_ptr<DurableStorage> durableStorage = OpenDurableStorage(cfg.Storage, storageManager, logger);
  const storage::FacadeJournals facadeJournals = OpenFacadeState(durableStorage.get(), cfg, logger);
  const std::shared_ptr<integration::IntegrationManager> integrationMgr = chooseIntegration(cfg.Integration, logger);
  const std::shared_ptr<bridge::Handlers> handlers = bridge::NewHandlers(storageManager, logger, integrationMgr);
  const std::unique_ptr<orvex::Server> orvexServer = createOrvexServer(cfg, handlers, logger, facadeJournals);
  // Stopped last, after both servers. (Building it cannot fail.)
  const std::unique_ptr<integration::Scheduler> scheduler =
      integration::NewScheduler(*orvexServer, cfg.Integration, storageManager, logger, integrationMgr);
  std::shared_ptr<auth::AuditTrail> auditTrail;
  if (durableStorage) auditTrail = std::make_shared<storage::StoredAuditTrail>(durableStorage->committer());
  const std::unique_ptr<api::Server> apiServer =
      api::Server::NewServer(cfg, storageManager, *orvexServer, logger, integrationMgr, std::move(auditTrail));
  // Gone before the servers (declared after them): a reload in progress finishes first.
  std::unique_ptr<platform::service::HangupWatcher> hangup;
  if (reloadConfig) {
    auto watcher = platform::service::HangupWatcher::Start(
        [&] { ReloadSecrets(reloadConfig, cfg, *apiServer, *orvexServer, logger); });
    if (watcher) {
      hangup = std::move(*watcher);
    } else {
      logger.Warn().Err(watcher.error()).Msg("SIGHUP will not reload API tokens and TLS certificates");
    }
  }

  // Each server task can deliver its error without waiting, even when nobody reads it.
  ErrorQueue errors(2);
  ServerTask orvexTask("Orvex", listenAddress(cfg.Server.Orvex.Host, cfg.Server.Orvex.Port), *orvexServer, errors,
                       logger);
  ServerTask restTask("REST API", listenAddress(cfg.Server.API.Host, cfg.Server.API.Port), *apiServer, errors, logger);

  platform::Error result;
  if (std::optional<platform::Error> failure = errors.Wait(ctx)) {
    logger.Error().Err(*failure).Msg("A server failed, initiating shutdown of app logic.");
    result = *failure;
  } else {
    logger.Info().Msg("Service context cancelled, initiating shutdown of app logic.");
    result = ctx.Err();
  }

  // One budget for both servers: REST first (it stops an enabled integration manager
  // before its own shutdown), then the device endpoint.
  platform::CancelableContext shutdown = platform::WithTimeout(platform::Context::Background(), kShutdownBudget);
  logger.Info().Msg("Shutting down application components (service logic)...");
  if (platform::Error err = restTask.Shutdown(shutdown.ctx)) {
    logger.Error().Err(err).Msg("Error shutting down REST API server (service logic)");
  }
  if (platform::Error err = orvexTask.Shutdown(shutdown.ctx)) {
    logger.Error().Err(err).Msg("Error shutting down Orvex server (service logic)");
  }
  restTask.Join();
  orvexTask.Join();
  logger.Info().Msg("Application components shutdown complete (service logic).");
  shutdown.cancel();
  scheduler->Stop();
  return result;
}

}  // namespace app::cmd
