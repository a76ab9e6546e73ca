#pragma once
// The push endpoint: the HTTP server that terminals talk to. It registers the six paths
// of the push protocol, puts the tenant's host name into every request's context, and
// calls out through the handler interfaces (handlers.h) for everything that is stored or
// queued; it stores nothing itself.
//
// Lifecycle: built (NewServer) -> running (Start blocks while serving) -> stopped (after
// Shutdown or a listener failure); a stopped endpoint may be started again. Start and
// Shutdown forward the HTTP core's contract (platform/http/server.h), adding the
// endpoint's log lines and reporting the end after a Shutdown as no error: a Shutdown
// ends a Start whatever its stage, even one not yet under way (which then opens its
// listener, reporting a failure as always, and serves nothing).
// Thread-safety: Start, Shutdown, IsRunning, GetConfig, Port and ReloadTLS may be called from any
// thread; the handlers are called concurrently from request threads. Destroy the endpoint
// only after Start has returned.
#include <functional>
#include <memory>
#include <vector>

#include "platform/base/context.h"
#include "platform/base/error.h"
#include "server/config.h"
#include "server/provisional_cert.h"

namespace server {

class Server {
 public:
  // Applies the options in order over the defaults and validates the result; an invalid
  // configuration is logged at fatal level ("Invalid server configuration"), which ends
  // the process.
  static std::unique_ptr<Server> NewServer(const std::vector<Option>& options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves until Shutdown (then returns no error) or until the listener fails ("http(s)
  // server error: %w"). Fails at once with "server is already running" when running.
  // `begun`, when given, runs first thing once the run has begun (the facade starts its
  // tracker there); see platform::http::Server::Start.
  platform::Error Start(const std::function<void()>& begun = nullptr);
  // Stops accepting, closes idle connections, lets running requests finish and waits
  // until they have. When ctx ends first, force-closes the remaining connections and
  // returns ctx's error ("context deadline exceeded"); Start then returns once the
  // handlers still running have returned. On an endpoint that is not running it only logs
  // (debug) and returns no error; a Start that comes afterwards serves nothing.
  platform::Error Shutdown(const platform::Context& ctx);
  // Start has begun serving and no Shutdown has been asked of it.
  bool IsRunning() const;
  // A copy of the configuration.
  Config GetConfig() const;
  // The bound port while serving (the chosen one when the address asks for port 0); 0
  // otherwise.
  int Port() const;
  // Reads the TLS certificate and key files again for the connections accepted from then
  // on (platform::http::Server::ReloadTLS).
  platform::Error ReloadTLS();

 private:
  struct Impl;
  explicit Server(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace server
