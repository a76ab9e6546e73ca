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

// Sends "Expect: 100-continue" requests announcing bytes until one is refused with 503
// (the body bytes held by other connections have been counted); false after 10 s.
bool RefusedOnceCounted(int port, int bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    RawHttpClient probe(port);
    if (!probe.Send("POST /probe HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(bytes) +
                    "\r\nExpect: 100-continue\r\n\r\n")) {
      return false;
    }
    auto res = probe.ReadResponse();
    if (res && res->status == 503) return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}

TEST(HttpServerLimits, BodiesInFlightAcrossConnectionsAreBounded) {
  ServerOptions options = LoopbackOptions();
  options.maxInflightBodyBytes = 1000;
  RunningServer server(options, EchoBody());

  // 900 announced, 800 of them sent: the 800 received count.
  RawHttpClient holder(server.port());
  ASSERT_TRUE(holder.Send("POST /held HTTP/1.1\r\nHost: t\r\nContent-Length: 900\r\nExpect: 100-continue\r\n\r\n"));
  ASSERT_EQ(holder.ReadSome(milliseconds(5000)), "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(holder.Send(std::string(800, 'a')));
  // A body announced with 100-continue that does not fit is refused before it is sent.
  ASSERT_TRUE(RefusedOnceCounted(server.port(), 300));

  // Bodies whose received bytes would pass the bound, whatever their framing.
  RawHttpClient chunked(server.port());
  ASSERT_TRUE(chunked.Send("POST /chunked HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n12c\r\n" +
                           std::string(300, 'c') + "\r\n"));
  ExpectBusyAndClosed(chunked, "chunked");
  RawHttpClient sized(server.port());
  ASSERT_TRUE(sized.Send(RequestText("POST", "/sized", {}, std::string(300, 's'))));
  ExpectBusyAndClosed(sized, "sized");

  // The held body completes and is answered; its bytes are then free again.
  ASSERT_TRUE(holder.Send(std::string(100, 'a')));
  auto res = holder.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "/held 900");
  res = RawHttpClient::Exchange(server.port(), RequestText("POST", "/after", {}, std::string(1000, 'b')));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "/after 1000");
}

TEST(HttpServerLimits, AnnouncedLengthsDoNotTakeTheBoundOfBodiesInFlight) {
  ServerOptions options = LoopbackOptions();
  options.maxInflightBodyBytes = 1000;
  RunningServer server(options, EchoBody());

  // Two connections announce most of the bound and send one byte each (the interim 100
  // reply shows that each header has been taken).
  std::vector<std::unique_ptr<RawHttpClient>> announcers;
  for (int length : {800, 900}) {
    announcers.push_back(std::make_unique<RawHttpClient>(server.port()));
    ASSERT_TRUE(announcers.back()->Send("POST /announced HTTP/1.1\r\nHost: t\r\nContent-Length: " +
                                        std::to_string(length) + "\r\nExpect: 100-continue\r\n\r\n"));
    ASSERT_EQ(announcers.back()->ReadSome(milliseconds(5000)), "HTTP/1.1 100 Continue\r\n\r\n") << length;
    ASSERT_TRUE(announcers.back()->Send("x"));
  }

  // Uploads that fit beside the bytes actually held are still taken.
  for (int i = 0; i < 3; ++i) {
    auto res = RawHttpClient::Exchange(server.port(), RequestText("POST", "/upload", {}, std::string(900, 'u')));
    ASSERT_TRUE(res) << i;
    EXPECT_EQ(res->status, 200) << i;
    EXPECT_EQ(res->body, "/upload 900") << i;
  }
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

TEST(HttpServerLimits, AtTheConnectionCapAConnectionStillReadingItsRequestMakesRoom) {
  ServerOptions options = LoopbackOptions();
  options.maxConnections = 3;
  std::atomic<int> entered{0};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  RunningServer server(
      options,
      [&](Request& req, Response& res) {
        if (req.path == "/block") {
          ++entered;
          released.wait();
        }
        res.body = req.path;
      },
      [](const Request& req) { return req.path == "/block" ? Dispatch::kWorker : Dispatch::kInline; });
  // The handler is let go however the test ends (before the server stops).
  struct Release {
    std::promise<void>& p;
    bool done = false;
    void Now() {
      if (!done) p.set_value();
      done = true;
    }
    ~Release() { Now(); }
  } releaseGuard{release};

  // The least recently active connection runs its handler: never evicted.
  RawHttpClient busy(server.port());
  ASSERT_TRUE(busy.Send(RequestText("GET", "/block")));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (entered.load() < 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_EQ(entered.load(), 1);

  // Two connections answered once, then each sending half a request and no more.
  std::vector<std::unique_ptr<RawHttpClient>> halves;
  for (int i = 0; i < 2; ++i) {
    halves.push_back(std::make_unique<RawHttpClient>(server.port()));
    ASSERT_TRUE(halves.back()->Send(RequestText("GET", "/first")));
    auto res = halves.back()->ReadResponse();
    ASSERT_TRUE(res) << i;
    ASSERT_TRUE(halves.back()->Send("GET /iclock/getrequest?SN=x HTTP/1.1\r\nHost: x\r\n")) << i;
    // The server takes a connection back to reading after its response is written, on
    // its own thread: a pause keeps the two in the order of this loop.
    std::this_thread::sleep_for(milliseconds(200));
  }

  // A new poll is answered: the least recently active half request went to make room.
  RawHttpClient poll(server.port());
  ASSERT_TRUE(poll.Send(RequestText("GET", "/iclock/getrequest?SN=new")));
  auto res = poll.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_TRUE(halves[0]->WaitForClose(milliseconds(3000)));

  // The other half request and the running handler are still served.
  ASSERT_TRUE(halves[1]->Send("\r\n"));
  res = halves[1]->ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "/iclock/getrequest");
  releaseGuard.Now();
  res = busy.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "/block");
}

}  // namespace
}  // namespace platform::http
