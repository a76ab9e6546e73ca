// Where handlers run (I/O thread or worker pool) and streamed response bodies.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <future>
#include <thread>

#include "platform/http/server.h"
#include "platform/http/worker_pool.h"
#include "running_server.h"
#include "support/raw_http_client.h"

namespace platform::http {
namespace {

using httptest::LoopbackOptions;
using httptest::RunningServer;
using std::chrono::milliseconds;
using test_support::RawHttpClient;
using test_support::RequestText;

// Lets a test choose the thread through the path alone: anything beginning with "/slow" goes to
// the pool, the rest runs inline.
Dispatch WorkerForSlowPaths(const Request& req) {
  return req.path.starts_with("/slow") ? Dispatch::kWorker : Dispatch::kInline;
}

TEST(HttpServerDispatch, BlockedWorkerHandlerDoesNotStallOtherConnections) {
  // One I/O thread: had the slow handler run on it, the fast request could not be served.
  ServerOptions options = LoopbackOptions();
  options.ioThreads = 1;
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  RunningServer server(
      options,
      [&](Request& req, Response& res) {
        if (req.path == "/slow") {
          // A promise can be set only once, so this handler allows for a single /slow request.
          entered.set_value();
          // The wait is bounded because a failed ASSERT leaves the test before release is set. The
          // server's destructor then waits for Start while this handler may still be blocked, and
          // the promise is destroyed only after the server.
          released.wait_for(std::chrono::seconds(10));
        }
        res.body = req.path;
      },
      WorkerForSlowPaths);

  RawHttpClient slow(server.port());
  ASSERT_TRUE(slow.Send(RequestText("GET", "/slow")));
  // The fast request proves something only once the slow handler is known to be running, so the
  // test waits for that first.
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

  auto fast = RawHttpClient::Exchange(server.port(), RequestText("GET", "/fast"));
  ASSERT_TRUE(fast);
  EXPECT_EQ(fast->body, "/fast");

  // Released only after the fast answer has been checked, so that answer cannot have come from a
  // worker that had already finished the slow one.
  release.set_value();
  auto res = slow.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "/slow");
}

// The thread's nice value (Linux keeps one per thread).
int ThisThreadsNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); }

TEST(HttpServerDispatch, WorkerHandlersRunBelowThePriorityOfTheIOThreads) {
  // Nice values run from -20 to 19, so -100 marks a handler that has not stored its value yet.
  std::atomic<int> inlineNice{-100};
  std::atomic<int> workerNice{-100};
  RunningServer server(
      LoopbackOptions(),
      [&](Request& req, Response& res) {
        (req.path == "/slow" ? workerNice : inlineNice) = ThisThreadsNice();
        res.body = "ok";
      },
      WorkerForSlowPaths);

  ASSERT_TRUE(RawHttpClient::Exchange(server.port(), RequestText("GET", "/fast")));
  ASSERT_TRUE(RawHttpClient::Exchange(server.port(), RequestText("GET", "/slow")));
  // Linux caps the nice value at 19. If the I/O threads already ran at 19, the workers would be
  // expected at 19 as well, whatever the increment.
  EXPECT_EQ(workerNice.load(), std::min(inlineNice.load() + kWorkerNiceIncrement, 19));
}

// A body of n bytes, the same on both ends: byte i is 'a' + i % 26.
std::string Pattern(size_t from, size_t n) {
  std::string out(n, '\0');
  // The letter depends on the position in the whole body, not in the piece, so separately made
  // pieces join without a seam. A piece starting at 1000 begins with 'm', because 1000 % 26 is 12.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>('a' + (from + i) % 26);
  return out;
}

BodyProducer ProducePattern(size_t total, size_t piece, std::atomic<size_t>* produced = nullptr) {
  // Captures by value, since the producer outlives this call. For the counter only the pointer is
  // copied, so the counter itself must live longer than the server.
  return [=](BodyWriter& w) -> Error {
    for (size_t at = 0; at < total; at += piece) {
      // The last piece may be shorter: 3145745 bytes in pieces of 1000 make 3145 full pieces and
      // one of 745.
      size_t n = std::min(piece, total - at);
      if (Error err = w.Write(Pattern(at, n))) return err;
      // Counted after Write has returned without error, so a piece whose Write is still blocked is
      // not included.
      if (produced != nullptr) *produced += n;
    }
    return Error();
  };
}

struct StreamCase {
  std::string path;
  Dispatch where;
};

TEST(HttpServerDispatch, StreamedBodyArrivesChunkedAndWhole) {
  constexpr size_t kTotal = 3 * 1024 * 1024 + 17;
  RunningServer server(
      LoopbackOptions(),
      [&](Request&, Response& res) {
        res.header.Set("Content-Type", "application/json");
        res.stream = ProducePattern(kTotal, 1000);
      },
      WorkerForSlowPaths);
  // From an inline handler (the producer moves to the pool) and from a worker handler.
  for (const char* path : {"/fast", "/slow"}) {
    RawHttpClient client(server.port());
    for (int round = 0; round < 2; ++round) {  // the connection stays usable afterwards
      ASSERT_TRUE(client.Send(RequestText("GET", path)));
      auto res = client.ReadResponse(milliseconds(20000));
      ASSERT_TRUE(res) << path;
      EXPECT_TRUE(res->chunked);
      EXPECT_FALSE(res->HasHeader("Content-Length"));
      EXPECT_EQ(res->Header("Content-Type"), "application/json");
      ASSERT_EQ(res->body.size(), kTotal);
      // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 3 MiB.
      EXPECT_TRUE(res->body == Pattern(0, kTotal)) << path;
    }
  }

  // HTTP/1.0 has no chunks: the body ends with the connection.
  RawHttpClient old(server.port());
  ASSERT_TRUE(old.Send("GET /fast HTTP/1.0\r\n\r\n"));
  auto res = old.ReadResponse(milliseconds(20000));
  ASSERT_TRUE(res);
  EXPECT_FALSE(res->chunked);
  EXPECT_EQ(res->body.size(), kTotal);
}

TEST(HttpServerDispatch, StreamedBodyWaitsForASlowReader) {
  // Far more than the sockets are expected to buffer. The bound checked below is a quarter of it,
  // 16 MiB or 256 pieces of 64 KiB.
  constexpr size_t kTotal = 64 * 1024 * 1024;
  std::atomic<size_t> produced{0};
  RunningServer server(LoopbackOptions(), [&](Request&, Response& res) {
    res.header.Set("Content-Type", "application/octet-stream");
    res.stream = ProducePattern(kTotal, 64 * 1024, &produced);
  });
  RawHttpClient client(server.port());
  ASSERT_TRUE(client.Send(RequestText("GET", "/")));
  // Gives a producer that is not held back time to run far ahead while the client reads nothing.
  std::this_thread::sleep_for(milliseconds(1000));
  // Only what the socket buffers and the writer's two pieces hold has been produced.
  EXPECT_LT(produced.load(), kTotal / 4);

  auto res = client.ReadResponse(milliseconds(60000));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body.size(), kTotal);
  // Reading must wake the blocked producer again, and it then has to run to its end.
  EXPECT_EQ(produced.load(), kTotal);
}

TEST(HttpServerDispatch, FailingProducerCutsTheResponseShort) {
  RunningServer server(LoopbackOptions(), [](Request&, Response& res) {
    res.header.Set("Content-Type", "text/plain");
    res.stream = [](BodyWriter& w) -> Error {
      // Data is written before the failure, so the error arises in the middle of a body and not
      // before its start.
      if (Error err = w.Write(std::string(200 * 1024, 'x'))) return err;
      return Error::New("database went away");
    };
  });
  RawHttpClient client(server.port());
  ASSERT_TRUE(client.Send(RequestText("GET", "/")));
  EXPECT_FALSE(client.ReadResponse(milliseconds(5000)));  // no final chunk, then close
  EXPECT_TRUE(client.WaitForClose(milliseconds(3000)));
}

TEST(HttpServerDispatch, ProducerStopsWhenTheClientGoesAway) {
  std::promise<Error> ended;
  RunningServer server(LoopbackOptions(), [&](Request&, Response& res) {
    res.header.Set("Content-Type", "text/plain");
    res.stream = [&](BodyWriter& w) -> Error {
      Error err;
      const std::string piece(64 * 1024, 'x');
      // The count is only an upper bound of about 65 GB. The loop is meant to end through a write
      // error once the client has gone.
      for (int i = 0; i < 1000000 && !err; ++i) err = w.Write(piece);
      ended.set_value(err);
      return err;
    };
  });
  {
    RawHttpClient client(server.port());
    ASSERT_TRUE(client.Send(RequestText("GET", "/")));
    // Waits for the first bytes, so that the connection closes while the response is under way and
    // not before the producer has started.
    ASSERT_FALSE(client.ReadSome(milliseconds(5000)).empty());
  }  // closes the connection mid-body
  auto result = ended.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The error must be set: an empty one would mean that the loop ran to its full count without
  // noticing the closed connection.
  EXPECT_TRUE(result.get());
}

}  // namespace
}  // namespace platform::http
