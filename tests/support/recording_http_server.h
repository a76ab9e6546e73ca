#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (a free port) that records every request and
// answers each with the status a test chooses and an empty body. Keep-alive connections
// are served until the client closes them. Only what a client of a JSON or form endpoint
// sends is understood: a request line, headers, and a body sized by Content-Length.
//
//   test_support::RecordingHttpServer server;
//   server.SetResponder([](const RecordedRequest& r) { return r.target == "/ok" ? 200 : 500; });
//   ... client sends to server.BaseURL() + "/ok" ...
//   EXPECT_EQ(server.Requests().size(), 1u);
//
// Thread-safety: every member may be called from any thread while the server runs; the
// responder runs on the server's connection threads.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
  int connection = 0;  // which accepted connection carried it, from 1
  std::chrono::steady_clock::time_point received;

  // The first header of that name (case-insensitive).
  std::optional<std::string> Header(std::string_view name) const;
  // Every header of that name (case-insensitive).
  size_t HeaderCount(std::string_view name) const;
};

class RecordingHttpServer {
 public:
  using Responder = std::function<int(const RecordedRequest&)>;

  // Listens at once; answers 200 until told otherwise. Aborts the test program when no
  // socket can be had.
  RecordingHttpServer();
  ~RecordingHttpServer();
  RecordingHttpServer(const RecordingHttpServer&) = delete;
  RecordingHttpServer& operator=(const RecordingHttpServer&) = delete;

  int port() const noexcept { return port_; }
  // "http://127.0.0.1:<port>".
  std::string BaseURL() const;

  void SetStatus(int status);
  void SetResponder(Responder responder);
  // Waits this long before answering each request.
  void SetDelay(std::chrono::milliseconds delay);

  std::vector<RecordedRequest> Requests() const;
  int Connections() const noexcept { return connections_.load(); }

 private:
  void AcceptLoop();
  void Serve(int fd, int connection);
  // Reads, records and answers one request; false when the connection is to be closed.
  bool ServeOne(int fd, int connection, std::string& buf);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mu_;
  Responder responder_;                  // guarded by mu_
  std::chrono::milliseconds delay_{0};   // guarded by mu_
  std::vector<RecordedRequest> requests_;  // guarded by mu_
  std::vector<int> openFds_;             // guarded by mu_
  std::vector<std::thread> workers_;     // guarded by mu_
  std::thread acceptor_;
};

}  // namespace test_support
