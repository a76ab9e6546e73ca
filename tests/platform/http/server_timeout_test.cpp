// Read and idle time-outs of the server core.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

TEST(HttpServerTimeout, ReadTimeoutCutsOffAClientThatDribblesItsRequest) {
  std::atomic<int> calls{0};
  ServerOptions options = LoopbackOptions();
  options.readTimeout = milliseconds(300);
  RunningServer server(options, [&](Request&, Response&) { ++calls; });

  // One byte every 50 ms keeps each read short, but the request as a whole takes far
  // longer than the read time-out.
  RawHttpClient client(server.port());
  const std::string request = RequestText("GET", "/", {"X-Padding: " + std::string(200, 'p')});
  auto start = std::chrono::steady_clock::now();
  bool cut = false;
  for (char c : request) {
    if (!client.Send(std::string_view(&c, 1))) {
      cut = true;
      break;
    }
    if (client.WaitForClose(milliseconds(50))) {
      cut = true;
      break;
    }
  }
  EXPECT_TRUE(cut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(calls, 0);
}

TEST(HttpServerTimeout, IdleKeptAliveConnectionIsClosedAfterTheIdleTimeout) {
  ServerOptions options = LoopbackOptions();
  options.readTimeout = std::chrono::seconds(10);
  options.idleTimeout = milliseconds(400);
  RunningServer server(options, [](Request&, Response& res) { res.body = "ok"; });

  // Requests closer together than the idle time-out keep the connection open...
  RawHttpClient client(server.port());
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(client.Send(RequestText("GET", "/"))) << i;
    auto res = client.ReadResponse();
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->Header("Connection"), "") << i;
    std::this_thread::sleep_for(milliseconds(100));
  }
  // ...and silence closes it.
  EXPECT_TRUE(client.WaitForClose(milliseconds(5000)));
}

TEST(HttpServerTimeout, ConnectionThatNeverSendsIsClosedAfterTheReadTimeout) {
  ServerOptions options = LoopbackOptions();
  options.readTimeout = milliseconds(300);
  options.idleTimeout = std::chrono::seconds(60);
  RunningServer server(options, [](Request&, Response&) {});
  RawHttpClient client(server.port());
  EXPECT_TRUE(client.WaitForClose(milliseconds(5000)));
}

}  // namespace
}  // namespace platform::http
