/*
 * Assembles the REST API's HTTP server and forwards its lifecycle calls. NewServer fills one
 * heap-allocated Impl, registers the routes on its router, wraps that router in the middleware
 * chain and hands the result to the HTTP server. The routes refer to the handler set and share the
 * access control held in the same Impl, so the public methods act on the very objects that serve
 * requests.
 */
#include "app/api/server.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "app/api/handlers/server.h"
#include "app/api/middleware.h"
#include "app/api/response/response.h"
#include "app/api/routes.h"
#include "app/auth/access_control.h"
#include "app/auth/exposure.h"
#include "app/config/connection_caps.h"
#include "platform/http/cors.h"
#include "platform/http/router.h"
#include "platform/http/server.h"
#include "platform/http/status.h"

namespace app::api {

namespace http = platform::http;

namespace {

// The HTTP core's own error replies (it answers these before any handler runs) in the
// API's error envelope, so that every answer of the API is JSON.
http::ErrorReplyWriter envelopeErrorReplies(uint64_t maxBodyBytes) {
  // The limit is captured by value because the writer is used long after NewServer has returned.
  return [maxBodyBytes](int status, http::Response& res) {
    switch (status) {
      case http::kStatusBadRequest:
        response::RespondWithError(res, status, response::kInvalidRequest, "Malformed HTTP request");
        return;
      case http::kStatusRequestEntityTooLarge:
        response::RespondWithError(res, status, response::kTooLarge,
                                   fmt::format("Request body is larger than {} bytes", maxBodyBytes));
        return;
      case http::kStatusRequestHeaderFieldsTooLarge:
        response::RespondWithError(res, status, response::kTooLarge, "Request header fields are too large");
        return;
      // The empty message drops the "message" key, leaving {"success":false,"error":"Server
      // error"}.
      case http::kStatusInternalServerError:
        response::RespondWithError(res, status, response::kServerError, "");
        return;
      case http::kStatusNotImplemented:
        response::RespondWithError(res, status, response::kNotImplemented, "");
        return;
      default:
        response::RespondWithError(res, status, http::StatusText(status), "");
    }
  };
}

}  // namespace

// Members are initialised in declaration order, so logger must stay above access and handlers,
// which are built from it. integrationMgr is copied into integration first and moved into handlers
// last. Destruction runs in reverse: handlers goes before server and router, whose routes still
// refer to it, so no request may be running by then.
struct Server::Impl {
  Impl(const config::Config& cfg, storage::Manager& storageManager, orvex::Server& orvex,
       platform::log::Logger log, std::shared_ptr<integration::IntegrationManager> integrationMgr,
       const std::shared_ptr<auth::AuditTrail>& auditTrail)
      : config(cfg),
        logger(std::move(log)),
        integration(integrationMgr),
        access(std::make_shared<auth::AccessControl>(cfg.Server.API.Auth, logger, auditTrail)),
        handlers(storageManager, orvex, logger, std::move(integrationMgr), auditTrail) {}

  http::Router router;
  std::unique_ptr<http::Server> server;
  config::Config config;
  platform::log::Logger logger;
  std::shared_ptr<integration::IntegrationManager> integration;
  std::shared_ptr<auth::AccessControl> access;
  handlers::Server handlers;
};

std::unique_ptr<Server> Server::NewServer(const config::Config& cfg, storage::Manager& storageManager,
                                          orvex::Server& orvexServer, platform::log::Logger logger,
                                          std::shared_ptr<integration::IntegrationManager> integrationMgr,
                                          std::shared_ptr<auth::AuditTrail> auditTrail) {
  auto impl = std::make_unique<Impl>(cfg, storageManager, orvexServer, std::move(logger), std::move(integrationMgr),
                                     auditTrail);

  const config::APIConfig& api = impl->config.Server.API;
  // The routes keep the address of impl->handlers. It stays valid when impl is moved below, since
  // only the pointer changes hands and the Impl stays where it is on the heap.
  registerRoutes(impl->router, impl->handlers, impl->access);
  impl->logger.Info().Msg("API routes configured");
  // This only warns; the server is built and can be started all the same.
  if (!api.Auth.Enabled && !auth::IsLoopbackHost(api.Host)) {
    impl->logger.Warn()
        .Str("host", api.Host)
        .Msg("The REST API listens beyond this machine without access control: anyone who reaches it can read and "
             "change everything; set server.api.auth.enabled and configure API tokens");
  }

  // From the outside in: CORS, request logging, tenant resolution, router. Preflight
  // requests are answered by the CORS layer and go no further.
  http::CorsOptions cors;
  cors.allowedOrigins = impl->config.Server.API.Cors.Origins;
  cors.debug = impl->config.Logging.Level == "debug";
  cors.logger = impl->logger;
  // The innermost call is the last to run. With logging outside tenant resolution, a request
  // refused with 400 for its host name is logged too, and the tenant is in the context before the
  // router reaches a route's access control.
  http::Handler chain = http::Cors(std::move(cors)).Wrap(
      requestLogging(tenantResolution(impl->router.AsHandler()), impl->logger));

  http::ServerOptions options;
  options.listenAddress = fmt::format("{}:{}", impl->config.Server.API.Host, impl->config.Server.API.Port);
  options.readTimeout = std::chrono::seconds(30);
  options.writeTimeout = std::chrono::seconds(30);
  options.idleTimeout = std::chrono::seconds(120);
  options.maxInflightBodyBytes = config::InflightBodyBytes(impl->config.Server.API.MaxInflightBodyBytes);
  options.maxConnections = static_cast<size_t>(config::APIConnectionCap(impl->config));
  options.logger = impl->logger;
  // A negative setting becomes 0 before the cast; -1 would otherwise turn into the largest 64-bit
  // value.
  options.maxBodyBytes = static_cast<uint64_t>(std::max<int64_t>(0, impl->config.Server.API.MaxBodyBytes));
  // Has to follow the line that sets maxBodyBytes, so that the 413 text names the limit given to
  // the server.
  options.errorReply = envelopeErrorReplies(options.maxBodyBytes);
  options.tlsCertFile = impl->config.Server.API.TLS.CertFile;
  options.tlsKeyFile = impl->config.Server.API.TLS.KeyFile;
  // Comes last because options and chain are moved away here. The handler chain and the classifier
  // come from the same router, so both work from one route table.
  impl->server = std::make_unique<http::Server>(std::move(options), std::move(chain), impl->router.AsClassifier());
  // The constructor is private, which std::make_unique could not call.
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
Server::~Server() = default;

platform::Error Server::Start() { return impl_->server->Start(); }

platform::Error Server::Shutdown(const platform::Context& ctx) {
  // A null or disabled manager is skipped. The context, and with it the deadline, goes to the HTTP
  // server alone.
  if (impl_->integration && impl_->integration->IsEnabled()) impl_->integration->Stop();
  return impl_->server->Shutdown(ctx);
}

int Server::Port() const { return impl_->server->Port(); }

platform::Result<size_t> Server::ReplaceTokens(const config::APIAuthConfig& auth) {
  // All routes share this one access object, so a new token list applies without registering them
  // again. impl_->config keeps the list it was built with.
  return impl_->access->ReplaceTokens(auth);
}

platform::Error Server::ReloadTLS() { return impl_->server->ReloadTLS(); }

}  // namespace app::api
