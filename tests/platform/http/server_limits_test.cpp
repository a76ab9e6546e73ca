// Limits that hold across the connections of one server: the request bodies in flight
// and the number of connections.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <string>
#include <vector>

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

Handler EchoBody() {
  return [](Request& req, Response& res) { res.body = req.path + " " + std::to_string(req.body.size()); };
}

void ExpectBusyAndClosed(RawHttpClient& client, const std::string& what) {
  auto res = client.ReadResponse();
  ASSERT_TRUE(res) << what;
  EXPECT_EQ(res->status, 503) << what;
  EXPECT_EQ(res->Header("Retry-After"), "1") << what;
  EXPECT_EQ(res->Header("Connection"), "close") << what;
  EXPECT_EQ(res->body, "503 Service Unavailable\n") << what;
  EXPECT_TRUE(client.WaitForClose(milliseconds(3000))) << what;
}

TEST(HttpServerLimits, BodiesInFlightAcrossConnectionsAreBounded) {
  ServerOptions options = LoopbackOptions();
  options.maxInflightBodyBytes = 1000;
  RunningServer server(options, EchoBody());

  // 800 bytes announced and partly sent: they count from the end of the header (the
  // interim 100 reply shows that the header has been taken).
  RawHttpClient holder(server.port());
  ASSERT_TRUE(holder.Send("POST /held HTTP/1.1\r\nHost: t\r\nContent-Length: 800\r\nExpect: 100-continue\r\n\r\n"));
  ASSERT_EQ(holder.ReadSome(milliseconds(5000)), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(holder.Send(std::string(100, 'a')));

  // 400 more announced: refused at once, before its body is read.
  RawHttpClient announced(server.port());
  ASSERT_TRUE(announced.Send("POST /announced HTTP/1.1\r\nHost: t\r\nContent-Length: 400\r\n\r\n"));
  ExpectBusyAndClosed(announced, "announced");

  // Chunked: counted as it arrives, refused once it would pass the bound.
  RawHttpClient chunked(server.port());
  ASSERT_TRUE(chunked.Send("POST /chunked HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n190\r\n" +
                           std::string(400, 'c') + "\r\n"));
  ExpectBusyAndClosed(chunked, "chunked");

  // The held body completes and is answered; its bytes are then free again.
  ASSERT_TRUE(holder.Send(std::string(700, 'a')));
  auto res = holder.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "/held 800");
  res = RawHttpClient::Exchange(server.port(), RequestText("POST", "/after", {}, std::string(1000, 'b')));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "/after 1000");
}

// Opens n connections that each have been answered once and now wait, kept alive, in the
// order given (the first is the least recently active).
std::vector<std::unique_ptr<RawHttpClient>> IdleConnections(int port, int n) {
  std::vector<std::unique_ptr<RawHttpClient>> clients;
  for (int i = 0; i < n; ++i) {
    auto c = std::make_unique<RawHttpClient>(port);
    EXPECT_TRUE(c->Send(RequestText("GET", "/idle" + std::to_string(i))));
    auto res = c->ReadResponse();
    EXPECT_TRUE(res && res->status == 200);
    clients.push_back(std::move(c));
  }
  return clients;
}

TEST(HttpServerLimits, AtTheConnectionCapTheLeastRecentlyActiveIdleConnectionMakesRoom) {
  ServerOptions options = LoopbackOptions();
  options.maxConnections = 4;
  RunningServer server(options, EchoBody());
  auto idle = IdleConnections(server.port(), 4);
  // The oldest becomes the most recently active.
  ASSERT_TRUE(idle[0]->Send(RequestText("GET", "/again")));
  ASSERT_TRUE(idle[0]->ReadResponse());

  // Two new polls, each on a connection of its own that stays open.
  std::vector<std::unique_ptr<RawHttpClient>> polls;
  for (int i = 0; i < 2; ++i) {
    polls.push_back(std::make_unique<RawHttpClient>(server.port()));
    ASSERT_TRUE(polls.back()->Send(RequestText("GET", "/iclock/getrequest?SN=new")));
    auto res = polls.back()->ReadResponse();
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->status, 200) << i;
  }
  // The two least recently active went to make room; the others are still served.
  EXPECT_TRUE(idle[1]->WaitForClose(milliseconds(3000)));
  EXPECT_TRUE(idle[2]->WaitForClose(milliseconds(3000)));
  for (int i : {0, 3}) {
    ASSERT_TRUE(idle[i]->Send(RequestText("GET", "/still")));
    auto res = idle[i]->ReadResponse();
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->body, "/still 0") << i;
  }
}

TEST(HttpServerLimits, AtTheConnectionCapWithNoIdleConnectionANewOneIsClosed) {
  ServerOptions options = LoopbackOptions();
  options.maxConnections = 2;
  std::atomic<int> entered{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  RunningServer server(
      options,
      [&](Request&, Response& res) {
        ++entered;
        released.wait();
        res.body = "done";
      },
      [](const Request&) { return Dispatch::kWorker; });

  // Two connections whose requests are being handled: busy, not idle.
  std::vector<std::unique_ptr<RawHttpClient>> busy;
  for (int i = 0; i < 2; ++i) {
    busy.push_back(std::make_unique<RawHttpClient>(server.port()));
    ASSERT_TRUE(busy.back()->Send(RequestText("GET", "/busy")));
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (entered.load() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_EQ(entered.load(), 2);

  RawHttpClient refused(server.port());
  EXPECT_TRUE(refused.WaitForClose(milliseconds(3000)));

  release.set_value();
  for (auto& c : busy) {
    auto res = c->ReadResponse();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "done");
  }
}

}  // namespace
}  // namespace platform::http
