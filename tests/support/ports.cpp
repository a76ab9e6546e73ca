/*
 * Lets the kernel pick loopback ports and probes them with real connections. FreePort gives its
 * socket up at once, whereas TakenPort keeps its listening socket open until destruction.
 */
#include "support/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace test_support {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// A socket bound to a free loopback port (listening when listen is set), and that port.
std::pair<int, int> bindFree(bool listen) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  // Binding to port 0 makes the kernel choose a free port; getsockname then overwrites addr with
  // the chosen one.
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      (listen && ::listen(fd, 1) != 0) || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // Saved before close, which may change errno.
    const std::string reason = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free port: " + reason);
  }
  return {fd, ntohs(addr.sin_port)};
}

}  // namespace

// Nothing reserves the port after the close, so the caller should bind it soon.
int FreePort() {
  auto [fd, port] = bindFree(false);
  ::close(fd);
  return port;
}

bool PortAccepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr = loopback(port);
  // A listener's backlog completes the connection, so this can succeed before the server calls
  // accept.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

bool WaitForPort(int port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!PortAccepts(port)) {
    // The deadline is tested after an attempt, so even a zero timeout tries once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TakenPort::TakenPort() { std::tie(fd_, port_) = bindFree(true); }

TakenPort::~TakenPort() { ::close(fd_); }

}  // namespace test_support
