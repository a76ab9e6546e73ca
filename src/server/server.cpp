#include "server/server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/http/router.h"
#include "platform/http/server.h"
#include "server/routes.h"

namespace server {

namespace http = platform::http;

struct Server::Impl {
  Config config;
  http::Router mux;
  std::atomic<bool> isRunning{false};

  std::mutex mu;
  std::condition_variable runEnded;
  std::shared_ptr<http::Server> server;  // the HTTP server of the latest run
  uint64_t run = 0;                      // number of the latest run
  uint64_t endedRun = 0;                 // number of the latest run whose serving ended

  http::ServerOptions serverOptions() const {
    http::ServerOptions o;
    o.listenAddress = config.ListenAddress;
    o.readTimeout = config.ReadTimeout;
    o.writeTimeout = config.WriteTimeout;
    o.idleTimeout = config.ReadTimeout;
    o.maxHeaderBytes = config.MaxHeaderBytes;
    o.maxBodyBytes = config.MaxBodyBytes;
    o.ioThreads = static_cast<unsigned>(config.IOThreads);
    o.workerThreads = static_cast<unsigned>(config.WorkerThreads);
    o.maxInflightBodyBytes = config.MaxInflightBodyBytes;
    o.maxConnections = config.MaxConnections;
    o.tlsCertFile = config.TLSCertFile;
    o.tlsKeyFile = config.TLSKeyFile;
    o.logger = config.Logger;
    return o;
  }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Server::~Server() = default;

std::unique_ptr<Server> Server::NewServer(const std::vector<Option>& options) {
  auto impl = std::make_unique<Impl>();
  for (const Option& option : options) {
    if (option) option(impl->config);
  }
  if (platform::Error err = impl->config.Validate()) {
    // A logger that cannot write a fatal entry counts as none.
    const platform::log::Logger fatal = impl->config.Logger.Enabled(platform::log::Level::kFatal)
                                            ? impl->config.Logger
                                            : platform::log::NewConsoleLogger(platform::log::Level::kFatal);
    fatal.Fatal().Err(err).Msg("Invalid server configuration");
    // Not reached: a fatal entry ends the process.
    std::fprintf(stderr, "invalid server configuration: %s\n", err.Text().c_str());
    std::abort();
  }
  if (!impl->config.PushCommKey.empty() && !impl->config.Registrations) {
    impl->config.Registrations = std::make_shared<RegistrationGuard>(std::make_shared<InMemoryRegistrationBook>());
  }
  registerHandlers(impl->mux, impl->config);
  impl->config.Logger.Debug().Msg("Internal server configured");
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

platform::Error Server::Start() {
  Impl& s = *impl_;
  const Config& cfg = s.config;
  std::shared_ptr<http::Server> srv;
  uint64_t run = 0;
  {
    std::lock_guard lock(s.mu);
    if (s.isRunning.load()) return platform::Error::New("server is already running");
    srv = std::make_shared<http::Server>(s.serverOptions(), s.mux.AsHandler(), s.mux.AsClassifier());
    s.server = srv;
    run = ++s.run;
    s.isRunning.store(true);
  }
  cfg.Logger.Info()
      .Str("address", cfg.ListenAddress)
      .Int("timezone", cfg.TimeZone)
      .Str("version", cfg.ServerVersion)
      .Msg("Starting ZKTeco Push server (internal HTTP layer)");
  if (!cfg.TLSCertFile.empty() && !cfg.TLSKeyFile.empty()) {
    cfg.Logger.Info().Msgf("Starting with HTTPS on {}", cfg.ListenAddress);
  } else {
    cfg.Logger.Info().Msgf("Starting with HTTP on {} (TLS not configured)", cfg.ListenAddress);
  }

  const platform::Error err = srv->Start();

  {
    std::lock_guard lock(s.mu);
    if (s.run == run) s.isRunning.store(false);
    s.endedRun = run;
  }
  s.runEnded.notify_all();
  if (err.Is(http::ErrServerClosed())) {
    cfg.Logger.Info().Msg("Internal HTTP server stopped gracefully.");
    return {};
  }
  cfg.Logger.Error().Err(err).Msg("Internal HTTP server failed");
  return platform::Errorf("http(s) server error: {}", err);
}

platform::Error Server::Shutdown(const platform::Context& ctx) {
  Impl& s = *impl_;
  const Config& cfg = s.config;
  std::shared_ptr<http::Server> srv;
  uint64_t run = 0;
  {
    std::lock_guard lock(s.mu);
    if (!s.isRunning.load() || !s.server) {
      cfg.Logger.Debug().Msg("Shutdown called but server was not running or initialized.");
      return {};
    }
    srv = s.server;
    run = s.run;
  }
  cfg.Logger.Info().Msg("Shutting down internal HTTP server...");

  platform::Error err;
  while (true) {
    err = srv->Shutdown(ctx);
    if (err) break;
    // Drained, or Start had not yet opened its listener when asked (then it would serve
    // on): wait briefly for serving to end and ask again until it has.
    std::unique_lock lock(s.mu);
    if (s.runEnded.wait_for(lock, std::chrono::milliseconds(5), [&] { return s.endedRun >= run; })) break;
  }

  if (err) {
    cfg.Logger.Error().Err(err).Msg("Internal server shutdown error");
  } else {
    cfg.Logger.Info().Msg("Internal server stopped gracefully via Shutdown.");
  }
  {
    std::lock_guard lock(s.mu);
    if (s.run == run) s.isRunning.store(false);
  }
  return err;
}

bool Server::IsRunning() const { return impl_->isRunning.load(); }

Config Server::GetConfig() const { return impl_->config; }

int Server::Port() const {
  std::lock_guard lock(impl_->mu);
  return impl_->server ? impl_->server->Port() : 0;
}

}  // namespace server
