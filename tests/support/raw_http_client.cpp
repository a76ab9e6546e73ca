/*
 * Speaks HTTP/1.x over one socket that, once connected, is non-blocking and waited for in poll
 * against deadlines. Send pushes bytes out; Fill is the single place that receives, appending to
 * buffer_, from which Line and Bytes cut the pieces that ReadResponse assembles. Bytes beyond the
 * current response stay in buffer_ for the next read, so pipelined answers come out in order. A
 * failed connect or handshake leaves fd_ at -1, after which sends report false and reads find
 * nothing.
 */
#include "support/raw_http_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/strings.h"

namespace test_support {

using Clock = std::chrono::steady_clock;

std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (platform::EqualFoldASCII(k, name)) return v;
  }
  return {};
}

bool HttpResponse::HasHeader(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (platform::EqualFoldASCII(k, name)) return true;
  }
  return false;
}

std::vector<std::string> HttpResponse::Headers(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : headers) {
    if (platform::EqualFoldASCII(k, name)) out.push_back(v);
  }
  return out;
}

std::string RequestText(std::string_view method, std::string_view target, const std::vector<std::string>& headerLines,
                        std::string_view body) {
  std::string out;
  out.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  // Compares the first five characters without case, so "HOST: a" also suppresses the default
  // line.
  const bool ownHost = std::any_of(headerLines.begin(), headerLines.end(), [](const std::string& line) {
    return line.size() >= 5 && platform::EqualFoldASCII(std::string_view(line).substr(0, 5), "host:");
  });
  if (!ownHost) out.append("Host: test\r\n");
  for (const std::string& line : headerLines) out.append(line).append("\r\n");
  // An empty body gets no Content-Length line at all, not one of zero.
  if (!body.empty()) out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  out.append("\r\n").append(body);
  return out;
}

RawHttpClient::RawHttpClient(int port, bool tls, const char* sourceIp) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return;
  if (sourceIp != nullptr) {
    sockaddr_in source{};
    // The port stays 0, so the kernel picks a free local one.
    source.sin_family = AF_INET;
    if (::inet_pton(AF_INET, sourceIp, &source.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      Disconnect();
      return;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    Disconnect();
    return;
  }
  // The connect above still blocks; from here on socket calls return at once and WaitFor sets the
  // time limits. TCP_NODELAY lets small pieces sent separately leave without being held back to be
  // merged.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  if (!tls) return;

  ctx_ = SSL_CTX_new(TLS_client_method());
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  // One limit of 5 seconds covers the whole handshake, however often SSL_connect has to be
  // repeated. An error other than a wish to read or write gives events 0 and ends it at once.
  auto deadline = Clock::now() + milliseconds(5000);
  while (true) {
    int rc = SSL_connect(ssl_);
    if (rc == 1) return;
    int err = SSL_get_error(ssl_, rc);
    short events = err == SSL_ERROR_WANT_READ ? POLLIN : err == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (events == 0 || !WaitFor(events, deadline)) {
      ERR_clear_error();
      Disconnect();
      return;
    }
  }
}

RawHttpClient::~RawHttpClient() { Disconnect(); }

// Resetting the members makes a second call harmless, as when the constructor gives up and the
// destructor runs later. The descriptor is closed here because SSL_set_fd does not pass its
// ownership to the SSL object.
void RawHttpClient::Disconnect() {
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  ssl_ = nullptr;
  ctx_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RawHttpClient::WaitFor(short events, Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  // poll takes a negative timeout as endless, so a passed deadline becomes a check that does not
  // wait.
  if (left < 0) left = 0;
  pollfd p{fd_, events, 0};
  // Errors and hang-ups also count as ready; the next call on the socket then reports them.
  return ::poll(&p, 1, static_cast<int>(left)) > 0;
}

bool RawHttpClient::Send(std::string_view bytes) {
  auto deadline = Clock::now() + milliseconds(10000);
  while (!bytes.empty() && fd_ >= 0) {
    long n;
    short want = POLLOUT;
    if (ssl_ != nullptr) {
      n = SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()));
      if (n <= 0) {
        int err = SSL_get_error(ssl_, static_cast<int>(n));
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) return false;
        // TLS may have to read before it can write, so OpenSSL decides which direction to wait
        // for.
        want = err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
      }
    } else {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
      // would by default end the test process.
      n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    }
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (!WaitFor(want, deadline)) {
      return false;
    }
  }
  return fd_ >= 0;
}

RawHttpClient::ReadResult RawHttpClient::Fill(Clock::time_point deadline) {
  if (fd_ < 0) return ReadResult::kClosed;
  char chunk[16384];
  while (true) {
    long n;
    short want = POLLIN;
    if (ssl_ != nullptr) {
      n = SSL_read(ssl_, chunk, sizeof chunk);
      if (n <= 0) {
        int err = SSL_get_error(ssl_, static_cast<int>(n));
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
          ERR_clear_error();
          return ReadResult::kClosed;
        }
        want = err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        n = -1;
      }
    } else {
      n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n == 0) return ReadResult::kClosed;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return ReadResult::kClosed;
    }
    if (n > 0) {
      buffer_.append(chunk, static_cast<size_t>(n));
      return ReadResult::kData;
    }
    // The socket is tried before the clock is checked, so data that has already arrived is
    // returned even when the deadline has passed.
    if (Clock::now() >= deadline || !WaitFor(want, deadline)) return ReadResult::kTimeout;
  }
}

std::optional<std::string> RawHttpClient::Line(Clock::time_point deadline) {
  while (true) {
    size_t end = buffer_.find("\r\n");
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      return line;
    }
    // An incomplete line stays in buffer_ on time-out or close.
    if (Fill(deadline) != ReadResult::kData) return std::nullopt;
  }
}

std::optional<std::string> RawHttpClient::Bytes(size_t n, Clock::time_point deadline) {
  while (buffer_.size() < n) {
    if (Fill(deadline) != ReadResult::kData) return std::nullopt;
  }
  std::string out = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return out;
}

std::optional<HttpResponse> RawHttpClient::ReadResponse(milliseconds timeout, bool headRequest) {
  // One deadline covers the whole response, so a server that trickles bytes cannot extend it.
  auto deadline = Clock::now() + timeout;
  HttpResponse res;
  while (true) {  // interim 1xx responses are skipped
    auto status = Line(deadline);
    if (!status) return std::nullopt;
    auto first = status->find(' ');
    if (first == std::string::npos) return std::nullopt;
    res.version = status->substr(0, first);
    // "HTTP/1.1 404 Not Found" gives version "HTTP/1.1", status 404 and reason "Not Found"; atoi
    // stops at the second space, and without that space the reason is empty.
    res.status = std::atoi(status->c_str() + first + 1);
    auto second = status->find(' ', first + 1);
    res.reason = second == std::string::npos ? std::string() : status->substr(second + 1);
    // A 100 and the final 200 pass through the same loop; without this the final response would
    // keep the interim headers.
    res.headers.clear();
    while (true) {
      auto line = Line(deadline);
      if (!line) return std::nullopt;
      if (line->empty()) break;
      auto colon = line->find(':');
      if (colon == std::string::npos) return std::nullopt;
      res.headers.emplace_back(line->substr(0, colon), std::string(platform::TrimSpace(line->substr(colon + 1))));
    }
    if (res.status >= 200) break;
  }
  // These responses carry no body even when a Content-Length is present, so reading one would wait
  // for bytes that never come.
  if (headRequest || res.status == 204 || res.status == 304) return res;

  if (platform::EqualFoldASCII(res.Header("Transfer-Encoding"), "chunked")) {
    res.chunked = true;
    while (true) {
      auto sizeLine = Line(deadline);
      if (!sizeLine) return std::nullopt;
      // Parsing stops at the first character that is not a hex digit, so "1a;x=1" means 26 bytes.
      size_t size = std::strtoul(sizeLine->c_str(), nullptr, 16);
      if (size == 0) {
        while (true) {  // trailer fields, then the empty line
          auto trailer = Line(deadline);
          if (!trailer) return std::nullopt;
          if (trailer->empty()) return res;
        }
      }
      // The two extra bytes are the CRLF that closes the chunk: for size 5, seven bytes are taken
      // and five kept.
      auto data = Bytes(size + 2, deadline);
      if (!data) return std::nullopt;
      res.body.append(*data, 0, size);
    }
  }
  if (res.HasHeader("Content-Length")) {
    auto body = Bytes(std::strtoul(res.Header("Content-Length").c_str(), nullptr, 10), deadline);
    if (!body) return std::nullopt;
    res.body = std::move(*body);
    return res;
  }
  while (true) {  // the body ends with the connection
    ReadResult r = Fill(deadline);
    if (r == ReadResult::kClosed) break;
    // Without a close the end of the body is unknown, so a time-out gives no response rather than
    // a partial one.
    if (r == ReadResult::kTimeout) return std::nullopt;
  }
  res.body = std::move(buffer_);
  buffer_.clear();
  return res;
}

std::string RawHttpClient::ReadAvailable(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    // With a timeout of 2000 ms and data arriving at 300 ms, silence until 400 ms ends the wait;
    // each further piece restarts the 100 ms, never past the deadline.
    auto until = buffer_.empty() ? deadline : std::min(deadline, Clock::now() + milliseconds(100));
    if (Fill(until) != ReadResult::kData) break;
  }
  return std::exchange(buffer_, std::string());
}

std::string RawHttpClient::ReadSome(milliseconds timeout) {
  // Bytes left over from an earlier read are returned without touching the socket.
  if (buffer_.empty()) Fill(Clock::now() + timeout);
  return std::exchange(buffer_, std::string());
}

bool RawHttpClient::WaitForClose(milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (true) {
    ReadResult r = Fill(deadline);
    buffer_.clear();
    if (r == ReadResult::kClosed) return true;
    if (r == ReadResult::kTimeout) return false;
  }
}

void RawHttpClient::ShutdownWrite() {
  // The descriptor stays open for reading, so a response can still be received afterwards.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

std::optional<HttpResponse> RawHttpClient::Exchange(int port, std::string_view request, bool tls) {
  RawHttpClient client(port, tls);
  if (!client.connected() || !client.Send(request)) return std::nullopt;
  return client.ReadResponse();
}

std::string RawHttpClient::PeerCommonName() const {
  if (ssl_ == nullptr) return {};
  // This call returns a reference of its own, hence the X509_free below. The zeroed name stays
  // empty when the certificate has no common name.
  X509* cert = SSL_get1_peer_certificate(ssl_);
  if (cert == nullptr) return {};
  char name[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
  X509_free(cert);
  return name;
}

}  // namespace test_support
