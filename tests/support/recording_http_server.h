#pragma once
// An HTTP endpoint for tests: the project's own server on 127.0.0.1 (a free port) that
// records every request and answers each with the status a test chooses and an empty
// body.
//
//   test_support::RecordingHttpServer server;
//   server.SetResponder([](const RecordedRequest& r) { return r.target == "/ok" ? 200 : 500; });
//   ... client sends to server.BaseURL() + "/ok" ...
//   EXPECT_EQ(server.Requests().size(), 1u);
//
// Thread-safety: every member may be called from any thread while the server runs; the
// responder runs on the server's threads.
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/server.h"

namespace test_support {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;
  std::string remoteAddr;  // the client's "ip:port": one per connection
  std::chrono::steady_clock::time_point received;

  // The first header of that name (case-insensitive).
  std::optional<std::string> Header(std::string_view name) const;
  // How many headers have that name (case-insensitive).
  size_t HeaderCount(std::string_view name) const;
};

class RecordingHttpServer {
 public:
  using Responder = std::function<int(const RecordedRequest&)>;

  // Listens at once; answers 200 until told otherwise. Fails the current test when the
  // server cannot start.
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
  // Connections that carried at least one request.
  size_t Connections() const;

 private:
  void Handle(platform::http::Request& req, platform::http::Response& res);

  mutable std::mutex mu_;
  Responder responder_;                    // guarded by mu_
  std::chrono::milliseconds delay_{0};     // guarded by mu_
  std::vector<RecordedRequest> requests_;  // guarded by mu_
  std::set<std::string> peers_;            // guarded by mu_
  std::unique_ptr<platform::http::Server> server_;
  std::future<platform::Error> done_;
  int port_ = 0;
};

}  // namespace test_support
