#pragma once
// The HTTP/1.1 server shared by the terminals' push endpoint and the REST API.
//
// Connections are served asynchronously by a few I/O threads. A connection is kept alive
// between requests (HTTP/1.1 by default, HTTP/1.0 when the client asks); pipelined
// requests are answered in order. For each request the classifier says where the handler
// runs:
//   - Dispatch::kInline: on the I/O thread, with no thread hop. For handlers that only
//     touch memory; while one runs, the other connections of that I/O thread wait.
//   - Dispatch::kWorker: on the bounded worker pool, for handlers that may block or run
//     long; the I/O threads go on serving other connections meanwhile.
// The handler's Response is then sent (see response.h for streamed bodies).
//
// Protocol handling: "Expect: 100-continue" is answered before the body is read; chunked
// request bodies are accepted; a body over the limit is answered 413 before it is read
// (the connection is then closed) and a header over the limit 431; a malformed request is
// answered 400 and the connection closed. Framing is strict (RFC 9112): a request whose
// Transfer-Encoding is anything but a single final "chunked", or comes with a
// Content-Length, and one with two Host fields is refused (400, or 501 for a coding this
// server does not implement) and its connection closed. A handler that throws gets a 500
// reply and its connection is closed.
//
// Limits across connections: the request-body bytes held at once are bounded (a body
// whose received bytes would pass the bound is answered 503 with Retry-After and its
// connection closed; one announced with "Expect: 100-continue" whose length does not fit
// at the time gets the 503 before it is sent), and so is the number of connections: at
// the cap the least recently active evictable connection (waiting for a request or still
// reading one: no handler running, no response being written; active when it last
// received bytes) is closed to admit a new one, and a new one is closed at once when none
// is evictable. A cap above what the descriptor limit allows (DefaultConnectionCap) is
// lowered to it, with a warning. A failing accept (out of descriptors, say) is retried
// after a pause that grows from 5 ms to 1 s; such failures and refused connections are
// logged at most once a second, with the number left out, and so is an unexpected
// exception in an I/O loop, which goes on serving.
//
// Time-outs: the read time-out bounds reading one whole request, from its first byte (or
// the connection's start) to its last; the write time-out bounds writing one response
// (for a streamed body, each piece of it); a kept-alive connection waiting for its next
// request is closed after the idle time-out. A time-out closes the connection without a
// reply. A zero time-out means none; a zero idle time-out takes the read time-out.
//
// Lifecycle, the one contract that the push endpoint, the device server facade and the
// REST server forward: Start begins a run, binds a fresh listener and blocks while
// serving; it returns at once with the listener's error when it cannot listen, or with
// ErrServerClosed() once a Shutdown has ended the run. Shutdown ends the run in progress
// whatever its stage: a run that is not yet listening still opens its listener (a failure
// is reported as always) but serves nothing; a serving one stops accepting, closes idle
// connections and lets running requests finish (their connections close after the
// response) and, when Shutdown's context ends first, force-closes what is left, cancels
// the requests' context and returns that context's error; Start returns once every
// connection has ended. A Shutdown that finds no run in progress (Start not yet called on
// the thread meant to serve) ends the next run the same way, so that no Shutdown is ever
// lost to a race with Start. A server whose run has ended may be started again. Start
// during a run fails with ErrServerRunning().
//
// Thread-safety: Start, Shutdown, Running, Port and ReloadTLS may be called from any
// thread. The handler and classifier are called concurrently from I/O and worker threads.
// The Server must outlive the return of Start.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/context.h"
#include "platform/base/duration.h"
#include "platform/base/error.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "platform/log/logger.h"

namespace platform::http {

enum class Dispatch { kInline, kWorker };

using Handler = std::function<void(Request&, Response&)>;
using Classifier = std::function<Dispatch(const Request&)>;
// Writes one of the server's own error replies (400 malformed, 413 body over the limit,
// 431 header over the limit, ...) for the given status into a fresh Response. Called on
// an I/O thread; must not block.
using ErrorReplyWriter = std::function<void(int status, Response& res)>;

inline constexpr uint64_t kDefaultMaxInflightBodyBytes = 256 * 1024 * 1024;

// The connection cap of a server whose options leave it 0: the process's limit on open
// descriptors less platform::kReservedDescriptors, at least 64.
size_t DefaultConnectionCap();

struct ServerOptions {
  // "host:port", "[ipv6]:port" or ":port" (every interface); port 0 picks a free port.
  std::string listenAddress = ":8080";
  Duration readTimeout = std::chrono::seconds(30);
  Duration writeTimeout = std::chrono::seconds(30);
  Duration idleTimeout{0};
  size_t maxHeaderBytes = 64 * 1024;
  uint64_t maxBodyBytes = 32 * 1024 * 1024;
  // Bound on the request bodies of all connections together (see above): a body counts
  // its bytes as they arrive, whatever its framing, until its handler has returned. 0
  // takes the default.
  uint64_t maxInflightBodyBytes = kDefaultMaxInflightBodyBytes;
  // Most connections served at once (see above). 0, or more than DefaultConnectionCap():
  // DefaultConnectionCap().
  size_t maxConnections = 0;
  unsigned ioThreads = 0;  // 0: the number of cores
  unsigned workerThreads = 64;
  // TLS is served when both are set.
  std::string tlsCertFile;
  std::string tlsKeyFile;
  // Connection-level events (accept failures, TLS handshake failures, handler exceptions).
  log::Logger logger = log::Default();
  // The parent of every request's context; empty means the background context.
  Context baseContext;
  // How the server's own error replies look; empty: WriteError's plain text
  // ("413 Request Entity Too Large").
  ErrorReplyWriter errorReply;
};

// Start's result after Shutdown: "http: Server closed".
const Error& ErrServerClosed();
// Start on a server that is already running: "server is already running".
const Error& ErrServerRunning();

class Server {
 public:
  // An empty classifier runs every handler inline.
  Server(ServerOptions options, Handler handler, Classifier classify = nullptr);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves until Shutdown; then returns ErrServerClosed(). Returns at once with an error
  // when the listener cannot be set up: a bad address, a bind failure ("listen tcp
  // 127.0.0.1:8081: bind: address already in use"), an unreadable certificate or key.
  // `begun`, when given, runs on the calling thread once the run has begun (after the
  // already-running check, before the listener opens); it is not run when Start fails
  // with ErrServerRunning().
  Error Start(const std::function<void()>& begun = nullptr);
  // See the lifecycle above; returns no error when there was nothing to stop.
  Error Shutdown(const Context& ctx);
  // Whether a run is in progress and no Shutdown has been asked of it.
  bool Running() const;

  // The bound port while listening (the chosen one for port 0); 0 otherwise.
  int Port() const;

  // Reads the TLS certificate and key files again (the same paths), so that a renewed
  // certificate is served without a restart: every connection accepted from then on gets
  // the new pair, while open connections keep the one they started with. A pair that does
  // not load (the errors of Start) changes nothing and is returned. No error and nothing
  // done for a server without TLS, or between runs (the next Start reads the files).
  Error ReloadTLS();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::http
