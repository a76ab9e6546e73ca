// libFuzzer target: raw bytes on one connection of a real HTTP server (framing,
// pipelining, chunked bodies, limits, streamed and worker-pool responses).
//
// One server listens on 127.0.0.1 for the whole run, with small limits so that inputs
// reach them. Each input is written to a fresh connection whose sending side is then
// closed; the reply is read until the server closes the connection (bounded, so a hang
// shows as a crash). The reply must be empty or begin with a status line, and no request
// may reach the handler with a body over the limit.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "platform/http/server.h"
#include "platform/log/logger.h"

namespace {

namespace http = platform::http;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kMaxBody = 2048;
constexpr auto kReplyBound = std::chrono::seconds(5);

void Handle(http::Request& req, http::Response& res) {
  if (req.body.size() > kMaxBody) std::abort();
  if (req.path.starts_with("/stream")) {
    res.header.Set("Content-Type", "text/plain");
    res.stream = [n = req.body.size()](http::BodyWriter& w) -> platform::Error {
      for (int i = 0; i < 3; ++i) {
        if (platform::Error err = w.Write(std::string(n + 1, 'x'))) return err;
      }
      return platform::Error();
    };
    return;
  }
  if (req.path.starts_with("/throw")) throw std::runtime_error("handler failed");
  res.body = req.method + " " + req.path + " " + std::to_string(req.body.size());
}

http::Dispatch Classify(const http::Request& req) {
  return req.path.starts_with("/worker") ? http::Dispatch::kWorker : http::Dispatch::kInline;
}

int StartServer() {
  http::ServerOptions o;
  o.listenAddress = "127.0.0.1:0";
  o.readTimeout = std::chrono::seconds(2);
  o.writeTimeout = std::chrono::seconds(2);
  o.maxHeaderBytes = 1024;
  o.maxBodyBytes = kMaxBody;
  o.maxInflightBodyBytes = 3000;
  o.maxConnections = 16;
  o.ioThreads = 2;
  o.workerThreads = 2;
  o.logger = platform::log::Logger();
  // Lives for the whole process (held by a global, so it is no leak); the fuzzer ends the
  // process with exit().
  static http::Server* server = new http::Server(o, Handle, Classify);
  std::thread([] { server->Start(); }).detach();
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (server->Port() == 0) {
    if (Clock::now() > deadline) std::abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return server->Port();
}

int port = 0;

// Ends the run with a message (and the system's reason for a failed call).
[[noreturn]] void Fail(const char* what, bool systemCall = true) {
  std::fprintf(stderr, "http_session: %s%s%s\n", what, systemCall ? ": " : "", systemCall ? std::strerror(errno) : "");
  std::abort();
}

int Connect() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) Fail("socket");
  // Closed with a reset once the reply is read, so that the many short connections of a
  // run leave no TIME_WAIT behind to use up the local ports.
  linger noWait{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &noWait, sizeof noWait);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // A signal (the fuzzer's own timers) may interrupt connect; the connection then goes
    // on by itself, and is done when the socket turns writable.
    if (errno != EINTR) Fail("connect");
    pollfd ready{fd, POLLOUT, 0};
    while (::poll(&ready, 1, -1) < 0) {
      if (errno != EINTR) Fail("poll");
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) Fail("getsockopt");
    if (err != 0) {
      errno = err;
      Fail("connect");
    }
  }
  return fd;
}

// Sends what the server takes and reads everything until it closes the connection.
std::string Exchange(std::string_view input) {
  int fd = Connect();
  std::string reply;
  size_t sent = 0;
  bool writing = true;
  const auto deadline = Clock::now() + kReplyBound;
  while (true) {
    if (writing && sent == input.size()) {
      ::shutdown(fd, SHUT_WR);
      writing = false;
    }
    pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) Fail("the server neither answered nor closed the connection", false);
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    if (writing && (p.revents & POLLOUT)) {
      ssize_t n = ::send(fd, input.data() + sent, input.size() - sent, MSG_NOSIGNAL);
      if (n < 0) {
        writing = false;  // the server stopped reading (a refused request)
      } else {
        sent += static_cast<size_t>(n);
      }
    }
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[16384];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  port = StartServer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string reply = Exchange(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply.empty() && !reply.starts_with("HTTP/1.")) Fail("the reply does not begin with a status line", false);
  return 0;
}
