#include "support/recording_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

#include "platform/base/numbers.h"
#include "platform/base/strings.h"

namespace test_support {
namespace {

constexpr size_t kMaxHead = 64 * 1024;
constexpr int64_t kMaxBody = 16 * 1024 * 1024;

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Reads more bytes into buf; false at the end of the stream or on error.
bool ReadMore(int fd, std::string& buf) {
  char chunk[8192];
  ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buf.append(chunk, static_cast<size_t>(n));
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (platform::EqualFoldASCII(k, name)) return v;
  }
  return std::nullopt;
}

size_t RecordedRequest::HeaderCount(std::string_view name) const {
  return static_cast<size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return platform::EqualFoldASCII(h.first, name); }));
}

RecordingHttpServer::RecordingHttpServer() : responder_([](const RecordedRequest&) { return 200; }) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 128) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::perror("RecordingHttpServer");
    std::abort();
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

RecordingHttpServer::~RecordingHttpServer() {
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);  // wakes the blocked accept
  acceptor_.join();
  ::close(listenFd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
}

std::string RecordingHttpServer::BaseURL() const { return fmt::format("http://127.0.0.1:{}", port_); }

void RecordingHttpServer::SetStatus(int status) {
  SetResponder([status](const RecordedRequest&) { return status; });
}

void RecordingHttpServer::SetResponder(Responder responder) {
  std::lock_guard lock(mu_);
  responder_ = std::move(responder);
}

void RecordingHttpServer::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mu_);
  delay_ = delay;
}

std::vector<RecordedRequest> RecordingHttpServer::Requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void RecordingHttpServer::AcceptLoop() {
  while (!stopping_) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    openFds_.push_back(fd);
    const int connection = ++connections_;
    workers_.emplace_back([this, fd, connection] { Serve(fd, connection); });
  }
}

void RecordingHttpServer::Serve(int fd, int connection) {
  std::string buf;
  while (ServeOne(fd, connection, buf)) {
  }
  std::lock_guard lock(mu_);
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  ::close(fd);
}

bool RecordingHttpServer::ServeOne(int fd, int connection, std::string& buf) {
  size_t headEnd;
  while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
    if (buf.size() > kMaxHead || !ReadMore(fd, buf)) return false;
  }
  RecordedRequest req;
  req.connection = connection;
  std::vector<std::string_view> lines = platform::Split(std::string_view(buf).substr(0, headEnd), "\r\n");
  std::vector<std::string_view> start = platform::Fields(lines[0]);
  if (start.size() != 3) return false;
  req.method = std::string(start[0]);
  req.target = std::string(start[1]);
  int64_t length = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    auto [name, value, found] = platform::Cut(lines[i], ":");
    if (!found) return false;
    req.headers.emplace_back(std::string(name), std::string(platform::TrimSpace(value)));
    if (platform::EqualFoldASCII(name, "Content-Length")) {
      auto parsed = platform::ParseInt64(platform::TrimSpace(value));
      if (!parsed.ok() || parsed.value < 0 || parsed.value > kMaxBody) return false;
      length = parsed.value;
    }
  }
  buf.erase(0, headEnd + 4);
  while (buf.size() < static_cast<size_t>(length)) {
    if (!ReadMore(fd, buf)) return false;
  }
  req.body = buf.substr(0, static_cast<size_t>(length));
  buf.erase(0, static_cast<size_t>(length));
  req.received = std::chrono::steady_clock::now();

  Responder responder;
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(req);
    responder = responder_;
    delay = delay_;
  }
  const int status = responder(req);
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  return SendAll(fd, fmt::format("HTTP/1.1 {} Status\r\nContent-Length: 0\r\n\r\n", status));
}

}  // namespace test_support
