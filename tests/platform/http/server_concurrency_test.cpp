// Many clients at once, on several I/O threads and the worker pool (run under
// ThreadSanitizer by `make tsan`).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/http/router.h"
#include "platform/http/server.h"
#include "running_server.h"
#include "support/raw_http_client.h"

namespace platform::http {
namespace {

using httptest::LoopbackOptions;
using httptest::RunningServer;
using std::chrono::milliseconds;
using test_support::RawHttpClient;
using test_support::RequestText;

// Routes answering with the client's id, inline, on a worker, and streamed.
class EchoRoutes {
 public:
  EchoRoutes() {
    // The same lambda serves /inline and /worker, so the two routes differ only in the thread that
    // runs them. Id "3-0-1" with body "dd" gives "3-0-1:dd".
    auto echo = [](Request& req, Response& res) { res.body = std::string(req.Query("id")) + ":" + req.body; };
    EXPECT_FALSE(router_.Handle("POST", "/inline", echo));
    EXPECT_FALSE(router_.Handle("POST", "/worker", echo, Dispatch::kWorker));
    EXPECT_FALSE(router_.Handle("POST", "/stream/{n}", [](Request& req, Response& res) {
      std::string id(req.Query("id"));
      size_t n = std::stoul(std::string(req.PathValue("n")));
      res.header.Set("Content-Type", "text/plain");
      // The producer runs after the handler has returned, so it takes copies of id and n rather
      // than references to locals that no longer exist.
      res.stream = [id, n](BodyWriter& w) -> Error {
        for (size_t i = 0; i < n; ++i) {
          // A failed write ends the producer at once and hands the error on to the server.
          if (Error err = w.Write(id + ";")) return err;
        }
        return Error();
      };
    }));
  }
  const Router& router() const { return router_; }

 private:
  Router router_;
};

// Computes on the client's side what EchoRoutes must answer, so a mix-up between clients shows as
// a wrong body. Cutting the 8 characters of "/stream/" from "/stream/100" leaves 100, the number
// of times "id;" is repeated.
std::string Expected(const std::string& path, const std::string& id, const std::string& body) {
  if (!path.starts_with("/stream/")) return id + ":" + body;
  std::string out;
  for (size_t i = 0, n = std::stoul(path.substr(8)); i < n; ++i) out += id + ";";
  return out;
}

TEST(HttpServerConcurrency, ManyKeptAliveClientsGetTheirOwnAnswers) {
  constexpr int kClients = 16;
  constexpr int kRounds = 40;
  EchoRoutes routes;
  ServerOptions options = LoopbackOptions();
  options.workerThreads = 4;
  // The routes are declared before the server and so outlive it, which keeps the router behind
  // both functions alive until shutdown is done.
  RunningServer server(options, routes.router().AsHandler(), routes.router().AsClassifier());

  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // The client number is copied because the loop changes it while the threads run. The rest is
    // captured by reference, which holds because the threads are joined before those locals end.
    clients.emplace_back([&, c] {
      RawHttpClient client(server.port());
      const std::vector<std::string> paths = {"/inline", "/worker", "/stream/" + std::to_string(100 + c * 50)};
      for (int r = 0; r < kRounds; ++r) {
        // Two requests at once on one connection: the answers must come back in order.
        std::string batch;
        std::vector<std::pair<std::string, std::string>> sent;
        for (int k = 0; k < 2; ++k) {
          // The two requests of a batch go to neighbouring paths: client 0 in round 1 sends first
          // to /worker, then to /stream/100. An answer that is ready early must therefore wait for
          // the one before it.
          const std::string& path = paths[(r + k + c) % paths.size()];
          std::string id = std::to_string(c) + "-" + std::to_string(r) + "-" + std::to_string(k);
          // Lengths vary with the round, from 0 in round 0 to 195 in round 15 and back to 8 in
          // round 16, so empty bodies are covered too. The letter belongs to the client, 'a' to
          // 'p'.
          std::string body(static_cast<size_t>(r * 13 % 200), static_cast<char>('a' + c));
          batch += RequestText("POST", path + "?id=" + id, {}, body);
          sent.emplace_back(path, Expected(path, id, body));
        }
        if (!client.Send(batch)) return;
        for (const auto& [path, want] : sent) {
          auto res = client.ReadResponse(milliseconds(20000));
          // A missing or wrong answer ends this client, and the total below then falls short of 16
          // * 40 * 2 = 1280.
          if (!res || res->body != want) return;
          ++good;
        }
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(good.load(), kClients * kRounds * 2);
}

TEST(HttpServerConcurrency, ShutdownWhileClientsAreBusyEndsCleanly) {
  EchoRoutes routes;
  RunningServer server(LoopbackOptions(), routes.router().AsHandler(), routes.router().AsClassifier());
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&, c] {
      while (!stop) {
        RawHttpClient client(server.port());
        if (!client.connected()) return;  // the listener is gone
        // After at most 20 requests the client reconnects, so the shutdown meets new connections
        // as well as kept-alive ones.
        for (int r = 0; r < 20 && !stop; ++r) {
          const char* path = r % 3 == 0 ? "/worker" : r % 3 == 1 ? "/inline" : "/stream/500";
          if (!client.Send(RequestText("POST", std::string(path) + "?id=" + std::to_string(c), {}, "x"))) break;
          auto res = client.ReadResponse(milliseconds(10000));
          if (!res) break;
          ++answered;
          if (res->Header("Connection") == "close") break;
        }
      }
    });
  }
  while (answered < 200) std::this_thread::sleep_for(milliseconds(5));
  // At least 200 answers have arrived by now, so the shutdown starts under load. No error means
  // that it finished within its 10 seconds.
  EXPECT_FALSE(server.Stop(std::chrono::seconds(10)));
  // Taking the result empties the future inside RunningServer. It can be taken only once per
  // start, and the destructor then skips its own shutdown.
  EXPECT_TRUE(server.StartResult().Is(ErrServerClosed()));
  stop = true;
  for (auto& t : clients) t.join();
}

}  // namespace
}  // namespace platform::http
