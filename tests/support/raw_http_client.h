#pragma once
// A small HTTP/1.x client for tests, over plain POSIX sockets (optionally TLS through
// OpenSSL, without certificate verification). It sends exactly the bytes it is given, so
// tests can send malformed, pipelined, HTTP/1.0, chunked, 100-continue or slowly dribbled
// requests, and it reads responses one at a time (Content-Length, chunked or
// until-close bodies) with time limits, so a test never hangs on a silent server.
//
// Thread-safety: one client per thread.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace test_support {

using std::chrono::milliseconds;

struct HttpResponse {
  std::string version;  // "HTTP/1.1"
  int status = 0;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false;

  // The first value of the header (name compared without case); empty when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  // Every value of the header, in order.
  std::vector<std::string> Headers(std::string_view name) const;
};

// "METHOD target HTTP/1.1" with the given header lines ("Name: value"), a Host line "test"
// unless they hold a Host line of their own, and, when body is not empty, Content-Length
// and the body.
std::string RequestText(std::string_view method, std::string_view target,
                        const std::vector<std::string>& headerLines = {}, std::string_view body = {});

class RawHttpClient {
 public:
  // Connects to 127.0.0.1:port, from sourceIp (an IPv4 loopback address such as
  // "127.0.0.2") when given; check connected().
  explicit RawHttpClient(int port, bool tls = false, const char* sourceIp = nullptr);
  ~RawHttpClient();
  RawHttpClient(const RawHttpClient&) = delete;
  RawHttpClient& operator=(const RawHttpClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  // Sends all bytes; false when the connection is gone.
  bool Send(std::string_view bytes);
  // Reads one response; nothing on time-out, close or malformed input. A response to a
  // HEAD request has no body: pass headRequest.
  std::optional<HttpResponse> ReadResponse(milliseconds timeout = milliseconds(5000), bool headRequest = false);
  // Whatever arrives within timeout (stops early after quiet of 100 ms once data came).
  std::string ReadAvailable(milliseconds timeout);
  // The first bytes that arrive within timeout (one read); empty on time-out or close.
  std::string ReadSome(milliseconds timeout);
  // True when the server closes the connection within timeout; bytes arriving first are
  // dropped.
  bool WaitForClose(milliseconds timeout);
  // Closes the sending direction (the server reads end of stream).
  void ShutdownWrite();
  // The common name of the certificate the server presented; empty without TLS.
  std::string PeerCommonName() const;

  // One request on a fresh connection: sends it and reads the response.
  static std::optional<HttpResponse> Exchange(int port, std::string_view request, bool tls = false);

 private:
  enum class ReadResult { kData, kTimeout, kClosed };
  // Appends what arrives to buffer_, waiting at most until deadline.
  ReadResult Fill(std::chrono::steady_clock::time_point deadline);
  // Takes a line ending in CRLF from buffer_, reading more as needed.
  std::optional<std::string> Line(std::chrono::steady_clock::time_point deadline);
  // Takes n bytes from buffer_, reading more as needed.
  std::optional<std::string> Bytes(size_t n, std::chrono::steady_clock::time_point deadline);
  bool WaitFor(short events, std::chrono::steady_clock::time_point deadline);
  void Disconnect();

  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string buffer_;
};

}  // namespace test_support
