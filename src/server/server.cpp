#include "server/server.h"

#include <cstdio>
#include <cstdlib>

#include "platform/http/router.h"
#include "platform/http/server.h"
#include "server/cdata.h"
#include "server/command_exchange.h"
#include "server/hostname_context.h"
#include "server/photo_upload.h"
#include "server/ping_exchange.h"

namespace server {

namespace http = platform::http;

namespace {

using PushHandler = void (*)(const Config&, http::Request&, http::Response&);

http::Handler bind(const Config& cfg, PushHandler handler) {
  return wrapWithHostnameContext(
      [&cfg, handler](http::Request& req, http::Response& res) { handler(cfg, req, res); });
}

// The six paths of the push protocol on the endpoint's router, each behind the host-name
// wrapper, in this order: "/iclock/cdata", "/iclock/getrequest", "/iclock/devicecmd",
// "/iclock/fdata", "/iclock/ping", "/iclock/exchange". Every method reaches the handlers;
// other paths are answered 404 by the router. The handlers refer to cfg, which must
// outlive the router.
void registerHandlers(http::Router& mux, const Config& cfg) {
  using http::Dispatch;
  cfg.Logger.Info().Msg("Registering Orvex HTTP handlers...");
  // The patterns are fixed and valid, so Handle cannot fail here.
  // Work that grows with the body runs on the worker pool, so that a large or hostile
  // body never holds up the polls of other terminals: uploads (POST to cdata), command
  // replies, photo uploads and the exchange placeholder (which logs its body at trace
  // level). These read their body whatever the method, so every method of theirs goes
  // there. Registration (GET cdata), polls and pings only touch memory and stay on the I/O
  // thread.
  const http::Handler cdata = bind(cfg, handleCdata);
  mux.Handle("POST", "/iclock/cdata", cdata, Dispatch::kWorker);
  mux.Handle("", "/iclock/cdata", cdata);
  mux.Handle("", "/iclock/getrequest", bind(cfg, handleGetRequest));
  mux.Handle("", "/iclock/devicecmd", bind(cfg, handleDeviceCmdResponse), Dispatch::kWorker);
  mux.Handle("", "/iclock/fdata", bind(cfg, handleFdata), Dispatch::kWorker);
  mux.Handle("", "/iclock/ping", bind(cfg, handlePing));
  mux.Handle("", "/iclock/exchange", bind(cfg, handleExchange), Dispatch::kWorker);
  cfg.Logger.Debug().Msg("Handler registration complete.");
}

}  // namespace

struct Server::Impl {
  Config config;
  http::Router mux;
  std::unique_ptr<http::Server> server;  // made once; each Start is one run of it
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
  if (!impl->config.Registration.PushCommKey.empty() && !impl->config.Registrations) {
    impl->config.Registrations = std::make_shared<RegistrationGuard>(std::make_shared<InMemoryRegistrationBook>());
  }
  registerHandlers(impl->mux, impl->config);
  impl->config.HTTP.logger = impl->config.Logger;
  impl->server = std::make_unique<http::Server>(impl->config.HTTP, impl->mux.AsHandler(), impl->mux.AsClassifier());
  impl->config.Logger.Debug().Msg("Internal server configured");
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

platform::Error Server::Start(const std::function<void()>& begun) {
  const Config& cfg = impl_->config;
  const platform::Error err = impl_->server->Start([&cfg, &begun] {
    if (begun) begun();
    cfg.Logger.Info()
        .Str("address", cfg.HTTP.listenAddress)
        .Int("timezone", cfg.Registration.TimeZone)
        .Str("version", cfg.Registration.ServerVersion)
        .Msg("Starting ZKTeco Push server (internal HTTP layer)");
    if (!cfg.HTTP.tlsCertFile.empty() && !cfg.HTTP.tlsKeyFile.empty()) {
      cfg.Logger.Info().Msgf("Starting with HTTPS on {}", cfg.HTTP.listenAddress);
    } else {
      cfg.Logger.Info().Msgf("Starting with HTTP on {} (TLS not configured)", cfg.HTTP.listenAddress);
    }
  });
  if (err.Is(http::ErrServerRunning())) return err;
  if (err.Is(http::ErrServerClosed())) {
    cfg.Logger.Info().Msg("Internal HTTP server stopped gracefully.");
    return {};
  }
  cfg.Logger.Error().Err(err).Msg("Internal HTTP server failed");
  return platform::Errorf("http(s) server error: {}", err);
}

platform::Error Server::Shutdown(const platform::Context& ctx) {
  const Config& cfg = impl_->config;
  if (!impl_->server->Running()) {
    cfg.Logger.Debug().Msg("Shutdown called but server was not running or initialized.");
    // Still told, so that a Start not yet under way serves nothing instead of serving on.
    return impl_->server->Shutdown(ctx);
  }
  cfg.Logger.Info().Msg("Shutting down internal HTTP server...");
  const platform::Error err = impl_->server->Shutdown(ctx);
  if (err) {
    cfg.Logger.Error().Err(err).Msg("Internal server shutdown error");
  } else {
    cfg.Logger.Info().Msg("Internal server stopped gracefully via Shutdown.");
  }
  return err;
}

bool Server::IsRunning() const { return impl_->server->Running(); }

Config Server::GetConfig() const { return impl_->config; }

int Server::Port() const { return impl_->server->Port(); }

platform::Error Server::ReloadTLS() { return impl_->server->ReloadTLS(); }

}  // namespace server
