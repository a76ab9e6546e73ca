#pragma once
// The REST management API: its HTTP server, route table and middleware chain.
//
// NewServer builds the command services, the handler set and the router, registers the
// routes (the integration routes only when an integration manager is given), wraps the
// router in the middleware chain (CORS, request logging, tenant resolution; each route's
// handler behind the access control of server.api.auth, middleware.h) and prepares
// the HTTP server on "server.api.host:server.api.port" (an empty host listens on every
// interface; port 0 picks a free port) with read and write time-outs of 30 s, an idle
// time-out of 120 s, a request body limit of "server.api.max_body_bytes", and TLS from
// server.api.tls when its files are set. The HTTP
// server's own error replies (a malformed request, a body or header over its limit) are
// written in the JSON error envelope too ("Request too large" for 413 and 431). With
// access control off and a host that is not a loopback address, it warns that the API is
// open to the network. Nothing listens until Start.
//
// Lifecycle: built -> serving (Start blocks) -> stopped (after Shutdown or a listener
// failure), the HTTP core's contract forwarded. Shutdown first stops an integration
// manager that reports itself enabled, then shuts the HTTP server down gracefully within
// the context's deadline.
//
// Thread-safety: Start, Shutdown, Port, ReplaceTokens and ReloadTLS may be called from any
// thread; requests are served concurrently on the server's I/O and worker threads. The
// store manager and the facade must outlive the Server; destroy the Server only after
// Start has returned.
#include <memory>

#include "app/auth/audit_trail.h"
#include "app/config/config.h"
#include "app/integration/integration_manager.h"
#include "app/storage/manager.h"
#include "orvex/server.h"
#include "platform/base/context.h"
#include "platform/base/error.h"
#include "platform/log/logger.h"

namespace app::api {

class Server {
 public:
  // cfg is copied. integrationMgr is null when the integration is disabled; auditTrail,
  // when given (durable storage), keeps the audit records and serves GET /api/audit.
  static std::unique_ptr<Server> NewServer(const config::Config& cfg, storage::Manager& storageManager,
                                           orvex::Server& orvexServer, platform::log::Logger logger,
                                           std::shared_ptr<integration::IntegrationManager> integrationMgr,
                                           std::shared_ptr<auth::AuditTrail> auditTrail = nullptr);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens and serves until Shutdown, then returns platform::http::ErrServerClosed()
  // ("http: Server closed"), the normal end. Returns at once with the listener's error
  // when it cannot listen ("listen tcp 127.0.0.1:8082: bind: address already in use").
  platform::Error Start();
  // Stops an enabled integration manager, then stops accepting, lets running requests
  // finish and closes idle connections. When ctx ends first, force-closes what is left and
  // returns ctx's error ("context deadline exceeded"). On a server that is not serving
  // yet, the Start to come serves nothing (platform/http/server.h).
  platform::Error Shutdown(const platform::Context& ctx);
  // The bound port while serving (the chosen one when the configured port is 0), else 0.
  int Port() const;

  // Reloading without a restart (SIGHUP). ReplaceTokens takes the token list of a
  // configuration read again (auth::AccessControl::ReplaceTokens: the number of tokens
  // now accepted, or why the list was refused and nothing changed). ReloadTLS reads the
  // certificate and key files of server.api.tls again, for the connections accepted from
  // then on (platform::http::Server::ReloadTLS; a pair that does not load changes nothing).
  platform::Result<size_t> ReplaceTokens(const config::APIAuthConfig& auth);
  platform::Error ReloadTLS();

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace app::api
