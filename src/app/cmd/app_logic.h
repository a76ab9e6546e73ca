#pragma once
// The running application: every component built from the configuration, the device
// endpoint and the REST API served side by side, and one ordered shutdown.
//
// startAppLogic builds, in this order: the store manager; the durable storage when
// storage.path is set (storage_setup.h: the database read back into the store manager,
// which then writes through it; a database that cannot be read ends the process) and the
// facade's journals over it; the integration manager (none
// when the integration is disabled; the provider registered under integration.type, or
// the no-op provider when the type is empty or the provider cannot be created); the
// device data bridge; the device server facade (createOrvexServer); the integration
// scheduler; the REST server (with the audit trail of the durable storage, when there is
// one). Given reloadConfig, SIGHUP reloads the API tokens and the TLS certificates while
// the servers serve (reload.h). It serves both servers on threads of their own and waits
// for the first server failure or the end of ctx. Then, within one budget of 15 seconds,
// it shuts down the REST server (which first stops an enabled integration manager) and
// the device server, and stops the scheduler last. It returns the server's error, or
// ctx's cancellation error.
//
// Thread-safety: startAppLogic blocks the calling thread for the life of the application;
// the components it builds are shared by the servers' request threads and the scheduler's
// jobs, each guarding its own state. createOrvexServer is a plain function.
#include <memory>

#include "app/bridge/handlers.h"
#include "app/config/config.h"
#include "app/config/load_config.h"
#include "app/storage/facade_state.h"
#include "orvex/server.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/log/logger.h"

namespace app::cmd {

platform::Error startAppLogic(const platform::Context& ctx, const config::Config& cfg,
                              const platform::log::Logger& logger,
                              const config::ConfigLoader& reloadConfig = nullptr);

// The device server facade built with the application's options (app::bridge::
// FacadeOptions): server.orvex and protocol settings, the bridge as its handlers, a device
// activity timeout of one hour. With server.orvex.enable_tls a provisional certificate for
// "localhost" is generated (in "orvex_certs" under the temporary directory) and used;
// failing to generate it ends the process. With the journals of the durable storage it
// restores its stamps, commands and registrations from them and writes through them.
std::unique_ptr<orvex::Server> createOrvexServer(const config::Config& cfg,
                                                 const std::shared_ptr<bridge::Handlers>& handlers,
                                                 const platform::log::Logger& logger,
                                                 const storage::FacadeJournals& journals = {});

}  // namespace app::cmd
