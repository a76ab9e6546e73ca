// The HTTP/1.1 behaviour of the server core as clients see it on the wire.
#include "platform/http/server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "platform/log/capture_writer.h"
#include "running_server.h"
#include "support/raw_http_client.h"

namespace platform::http {
namespace {

using httptest::LoopbackOptions;
using httptest::RunningServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using test_support::RawHttpClient;
using test_support::RequestText;
using std::chrono::milliseconds;

// Answers with the request's path and body, and counts the requests it saw.
struct EchoHandler {
  // Atomic because the handler counts on the server's threads while the test reads the value on
  // its own.
  std::atomic<int> calls{0};
  // The returned handler keeps a pointer to this object, so the EchoHandler must be declared
  // before the server that uses it and thus be destroyed after it.
  Handler handler() {
    return [this](Request& req, Response& res) {
      ++calls;
      res.header.Set("Content-Type", "text/plain");
      // The separators are written even when the body is empty, so a GET of /a is answered with
      // "GET /a " and a trailing space.
      res.body = req.method + " " + req.path + " " + req.body;
    };
  }
};

TEST(HttpServer, HandlerSeesTheRequestFields) {
  // The handler fills seen on a server thread and the test reads it afterwards; both take this
  // lock.
  std::mutex mu;
  Request seen;
  bool ctxUsable = false;
  RunningServer server(LoopbackOptions(), [&](Request& req, Response& res) {
    std::lock_guard lock(mu);
    seen.method = req.method;
    seen.target = req.target;
    seen.path = req.path;
    seen.rawQuery = req.rawQuery;
    seen.host = req.host;
    seen.body = req.body;
    seen.remoteAddr = req.remoteAddr;
    seen.version = req.version;
    // The client sends X-Mixed-Case, the handler looks it up in capitals and the test reads it in
    // small letters, so the value survives only if names are compared without regard to case.
    seen.header.Add("x-mixed-case", req.header.Get("X-MIXED-CASE"));
    // The context is examined inside the handler, while the request is still under way.
    ctxUsable = !req.ctx.IsNull() && !req.ctx.Done();
    res.body = "ok";
  });

  auto res = RawHttpClient::Exchange(
      server.port(), "POST /a%20b/c?SN=1&x=y HTTP/1.1\r\nHost: tenant-a:8081\r\nX-Mixed-Case: v\r\n"
                     "Content-Length: 4\r\n\r\ndata");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);

  std::lock_guard lock(mu);
  EXPECT_EQ(seen.method, "POST");
  // The target stays as it was sent. The path is cut at the "?" and percent-decoded, giving "/a
  // b/c", and the rest is kept undecoded as rawQuery.
  EXPECT_EQ(seen.target, "/a%20b/c?SN=1&x=y");
  EXPECT_EQ(seen.path, "/a b/c");
  EXPECT_EQ(seen.rawQuery, "SN=1&x=y");
  EXPECT_EQ(seen.host, "tenant-a:8081");
  EXPECT_EQ(seen.body, "data");
  // The client's port is chosen by the system, so only the address part can be compared.
  EXPECT_THAT(seen.remoteAddr, StartsWith("127.0.0.1:"));
  // HTTP/1.1 is given as the number 11.
  EXPECT_EQ(seen.version, 11);
  EXPECT_EQ(seen.header.Get("x-mixed-case"), "v");
  EXPECT_TRUE(ctxUsable);
}

TEST(HttpServer, RequestWithoutHostHasEmptyHost) {
  // The starting value differs from the expected empty string, so the check also proves that the
  // handler ran.
  std::string host = "unset";
  RunningServer server(LoopbackOptions(), [&](Request& req, Response&) { host = req.host; });
  // The server takes an HTTP/1.1 request without a Host header and answers 200 instead of refusing
  // it.
  auto res = RawHttpClient::Exchange(server.port(), "GET / HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(host, "");
}

struct QueryCase {
  std::string query;
  std::string name;
  std::string want;
};

TEST(HttpServer, QueryParametersFollowTheFormRules) {
  const std::vector<QueryCase> cases = {
      {"SN=A1&SN=B2", "SN", "A1"},                  // first value wins
      {"sn=A1", "SN", ""},                          // names are case-sensitive
      {"a=1", "missing", ""},                       // missing reads empty
      {"INFO=Ver%206.60%2C5", "INFO", "Ver 6.60,5"},  // percent-decoding
      {"t=a+b", "t", "a b"},                        // "+" is a space
      {"t=%2B", "t", "+"},                          // an escaped "+" stays
      {"bad=%zz&ok=1", "ok", "1"},                  // a malformed pair is skipped...
      {"bad=%zz&ok=1", "bad", ""},                  // ...without harming the others
      {"a;b=1&c=2", "c", "2"},                      // a pair with ";" is skipped
      {"flag&x=1", "x", "1"},                       // a name without "=" has an empty value
      {"k=v=w", "k", "v=w"},                        // the value keeps later "="
  };
  RunningServer server(LoopbackOptions(), [](Request& req, Response& res) {
    // The parameter name travels in a header, so one handler serves all the cases and the name
    // cannot disturb the query under test.
    res.body = std::string(req.Query(req.header.Get("X-Name")));
  });
  RawHttpClient client(server.port());
  ASSERT_TRUE(client.connected());
  // The cases share one kept-alive connection, so a query with a malformed pair must not make the
  // server close it.
  for (const QueryCase& c : cases) {
    ASSERT_TRUE(client.Send(RequestText("GET", "/q?" + c.query, {"X-Name: " + c.name})));
    auto res = client.ReadResponse();
    ASSERT_TRUE(res) << c.query;
    EXPECT_EQ(res->body, c.want) << c.query << " name " << c.name;
  }
}

TEST(HttpServer, PipelinedRequestsAreAnsweredInOrderOnOneConnection) {
  // Every second request runs on the worker pool, so answers would come out of order if
  // the server did not keep to the order of the requests.
  EchoHandler echo;
  RunningServer server(LoopbackOptions(), echo.handler(), [](const Request& req) {
    return req.path.starts_with("/w") ? Dispatch::kWorker : Dispatch::kInline;
  });
  RawHttpClient client(server.port());
  ASSERT_TRUE(client.connected());
  std::string batch;
  // Builds /i0, /w1, /i2, /w3, /i4, /w5 and sends them in one piece, so the server may have later
  // requests at hand while an earlier one is on a worker.
  for (int i = 0; i < 6; ++i) batch += RequestText("GET", (i % 2 ? "/w" : "/i") + std::to_string(i));
  ASSERT_TRUE(client.Send(batch));
  for (int i = 0; i < 6; ++i) {
    auto res = client.ReadResponse();
    ASSERT_TRUE(res) << i;
    // The answer to /w1 must come before that to /i2, even though /i2 does not need a worker.
    EXPECT_EQ(res->body, "GET " + std::string(i % 2 ? "/w" : "/i") + std::to_string(i) + " ");
  }
  // The connection is still usable afterwards.
  ASSERT_TRUE(client.Send(RequestText("GET", "/again")));
  auto res = client.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "GET /again ");
}

TEST(HttpServer, ServesHttp10WithAndWithoutKeepAlive) {
  EchoHandler echo;
  RunningServer server(LoopbackOptions(), echo.handler());

  // HTTP/1.0 closes after one answer unless the client asks otherwise, and this request does not
  // ask.
  RawHttpClient closing(server.port());
  ASSERT_TRUE(closing.Send("GET /one HTTP/1.0\r\n\r\n"));
  auto res = closing.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->version, "HTTP/1.0");
  EXPECT_EQ(res->body, "GET /one ");
  EXPECT_TRUE(closing.WaitForClose(milliseconds(3000)));

  // With keep-alive asked for, both requests go over this one connection. The answer has to repeat
  // the header, because an HTTP/1.0 client would otherwise expect a close.
  RawHttpClient keeping(server.port());
  for (const char* path : {"/a", "/b"}) {
    ASSERT_TRUE(keeping.Send(std::string("GET ") + path + " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    auto kept = keeping.ReadResponse();
    ASSERT_TRUE(kept) << path;
    EXPECT_EQ(kept->Header("Connection"), "keep-alive");
    EXPECT_EQ(kept->body, std::string("GET ") + path + " ");
  }
}

TEST(HttpServer, AnswersExpectContinueBeforeTheBodyIsSent) {
  EchoHandler echo;
  RunningServer server(LoopbackOptions(), echo.handler());
  RawHttpClient client(server.port());
  ASSERT_TRUE(client.Send("POST /up HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n"));
  EXPECT_EQ(client.ReadAvailable(milliseconds(3000)), "HTTP/1.1 100 Continue\r\n\r\n");
  // The handler is called with the complete body, so it has not run while the five bytes are still
  // to come.
  EXPECT_EQ(echo.calls, 0);
  ASSERT_TRUE(client.Send("hello"));
  auto res = client.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "POST /up hello");
}

TEST(HttpServer, AcceptsAChunkedRequestBodySentInPieces) {
  EchoHandler echo;
  RunningServer server(LoopbackOptions(), echo.handler());
  RawHttpClient client(server.port());
  // This piece stops inside the first chunk: its size line says 5 bytes, but only "hel" is there.
  ASSERT_TRUE(client.Send("POST /c HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel"));
  // The pause makes it likely that the server reads the two pieces separately and has to resume in
  // the middle of a chunk.
  std::this_thread::sleep_for(milliseconds(50));
  // "lo" completes the first chunk, the second brings the 6 bytes of " world", and the chunk of
  // size 0 ends the body.
  ASSERT_TRUE(client.Send("lo\r\n6\r\n world\r\n0\r\n\r\n"));
  auto res = client.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "POST /c hello world");
}

TEST(HttpServer, BodyOverTheLimitIsRefusedWithoutReadingIt) {
  EchoHandler echo;
  ServerOptions options = LoopbackOptions();
  options.maxBodyBytes = 1024;
  RunningServer server(options, echo.handler());

  // Announced length: refused as soon as the header is read, before any body byte is sent.
  RawHttpClient announced(server.port());
  // The announced 104857600 bytes are far above the limit of 1024, and none of them is sent. A
  // server that waited for the body would leave the client without an answer.
  ASSERT_TRUE(announced.Send("POST /big HTTP/1.1\r\nHost: t\r\nContent-Length: 104857600\r\n\r\n"));
  auto res = announced.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(res->Header("X-Content-Type-Options"), "nosniff");
  // The connection cannot be used again: body bytes arriving after the refusal would be read as
  // the start of another request.
  EXPECT_EQ(res->Header("Connection"), "close");
  EXPECT_EQ(res->body, "413 Request Entity Too Large\n");
  EXPECT_TRUE(announced.WaitForClose(milliseconds(3000)));

  // Chunked: refused at the chunk that crosses the limit.
  RawHttpClient chunked(server.port());
  // Chunk sizes are hexadecimal, so 800 means 2048 bytes, above the limit of 1024. The size line
  // is enough for the refusal, as no chunk data follows it.
  ASSERT_TRUE(chunked.Send("POST /big HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n800\r\n"));
  res = chunked.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_TRUE(chunked.WaitForClose(milliseconds(3000)));

  // Neither refused request reached the handler.
  EXPECT_EQ(echo.calls, 0);
}

TEST(HttpServer, HeaderOverTheLimitIsRefused) {
  EchoHandler echo;
  ServerOptions options = LoopbackOptions();
  options.maxHeaderBytes = 1024;
  RunningServer server(options, echo.handler());
  RawHttpClient client(server.port());
  // The one 4096-byte value exceeds the 1024 bytes allowed for the header.
  ASSERT_TRUE(client.Send(RequestText("GET", "/", {"X-Big: " + std::string(4096, 'a')})));
  auto res = client.ReadResponse();
  ASSERT_TRUE(res);
  // 431 is the status for header fields that are too large, as distinct from 413 for the body.
  EXPECT_EQ(res->status, 431);
  EXPECT_TRUE(client.WaitForClose(milliseconds(3000)));
  EXPECT_EQ(echo.calls, 0);
}

TEST(HttpServer, MalformedRequestGets400AndTheConnectionCloses) {
  // Each input breaks one rule: the form of the request line, the colon in a header line, a
  // percent escape, two lengths that disagree, a negative length, and a chunk size that is not
  // hexadecimal. The last has a valid header and fails only in its body.
  const std::vector<std::string> inputs = {
      "GARBAGE\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: t\r\nNo colon here\r\n\r\n",
      "GET /a%zz HTTP/1.1\r\nHost: t\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello",
      "GET / HTTP/1.1\r\nHost: t\r\nContent-Length: -1\r\n\r\n",
      "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
  };
  EchoHandler echo;
  RunningServer server(LoopbackOptions(), echo.handler());
  for (const std::string& input : inputs) {
    // Each input needs a new connection, because the server closes the old one after its 400.
    RawHttpClient client(server.port());
    ASSERT_TRUE(client.Send(input));
    auto res = client.ReadResponse();
    ASSERT_TRUE(res) << input;
    EXPECT_EQ(res->status, 400) << input;
    EXPECT_EQ(res->body, "400 Bad Request\n");
    EXPECT_TRUE(client.WaitForClose(milliseconds(3000))) << input;
  }
  EXPECT_EQ(echo.calls, 0);
}

TEST(HttpServer, HeadResponseHasTheLengthButNoBody) {
  EchoHandler echo;
  RunningServer server(LoopbackOptions(), echo.handler());
  RawHttpClient client(server.port());
  ASSERT_TRUE(client.Send(RequestText("HEAD", "/h")));
  // The flag tells the client not to wait for a body, although the header announces one.
  auto head = client.ReadResponse(milliseconds(5000), /*headRequest=*/true);
  ASSERT_TRUE(head);
  // The length is that of the body the handler produced, "HEAD /h ", which is 8 bytes, even though
  // those bytes are not sent.
  EXPECT_EQ(head->Header("Content-Length"), std::to_string(std::string("HEAD /h ").size()));
  // Had a body been sent, it would now be read as the next response's status line.
  ASSERT_TRUE(client.Send(RequestText("GET", "/next")));
  auto next = client.ReadResponse();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->body, "GET /next ");
}

struct ReplyCase {
  std::string path;
  std::string contentType;
  std::string body;
};

TEST(HttpServer, ResponseHeadersFollowTheHandlerAndTheBody) {
  // For /bare, /html and /binary the handler sets no type, so the expected one is derived from the
  // body. The type that /typed sets is passed on unchanged, with no charset added.
  const std::vector<ReplyCase> cases = {
      {"/bare", "text/plain; charset=utf-8", "OK"},
      {"/html", "text/html; charset=utf-8", "<html><body>x</body></html>"},
      {"/binary", "application/octet-stream", std::string("\x01\x02\x03", 3)},
      {"/typed", "text/plain", "GET OPTION FROM: X\n"},
      {"/error", "text/plain; charset=utf-8", "Missing device serial number\n"},
  };
  RunningServer server(LoopbackOptions(), [](Request& req, Response& res) {
    if (req.path == "/bare") res.body = "OK";
    if (req.path == "/html") res.body = "<html><body>x</body></html>";
    if (req.path == "/binary") res.body = std::string("\x01\x02\x03", 3);
    if (req.path == "/typed") {
      res.header.Set("Content-Type", "text/plain");
      res.body = "GET OPTION FROM: X\n";
    }
    // The message is given without a line end; the newline in the expected body is added on the
    // way out.
    if (req.path == "/error") WriteError(res, 400, "Missing device serial number");
  });
  for (const ReplyCase& c : cases) {
    auto res = RawHttpClient::Exchange(server.port(), RequestText("GET", c.path));
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->Header("Content-Type"), c.contentType) << c.path;
    EXPECT_EQ(res->body, c.body) << c.path;
    EXPECT_EQ(res->Header("Content-Length"), std::to_string(c.body.size())) << c.path;
    // The handler does not set Date, so the server must add it.
    EXPECT_TRUE(res->HasHeader("Date")) << c.path;
  }
  // The loop compares neither the status nor the nosniff header, so /error is asked for once more.
  auto error = RawHttpClient::Exchange(server.port(), RequestText("GET", "/error"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->status, 400);
  EXPECT_EQ(error->Header("X-Content-Type-Options"), "nosniff");
}

TEST(HttpServer, HeaderValuesCannotStartNewHeaders) {
  RunningServer server(LoopbackOptions(), [](Request&, Response& res) {
    // Sent as it stands, the CR LF would end this header line and make X-Injected a header of its
    // own.
    res.header.Set("X-Echo", "a\r\nX-Injected: 1");
    res.body = "ok";
  });
  auto res = RawHttpClient::Exchange(server.port(), RequestText("GET", "/"));
  ASSERT_TRUE(res);
  EXPECT_FALSE(res->HasHeader("X-Injected"));
  // CR and LF are each replaced by a space, which is why two spaces follow the "a".
  EXPECT_EQ(res->Header("X-Echo"), "a  X-Injected: 1");
}

TEST(HttpServer, HandlerExceptionGives500AndOnlyThatConnectionCloses) {
  // The server logs through logger, and capture gives the test the records written to it.
  auto [logger, capture] = log::NewCaptureLogger();
  ServerOptions options = LoopbackOptions();
  options.logger = logger;
  RunningServer server(options, [](Request& req, Response& res) {
    // The exception leaves the handler, and the server has to catch it: an exception that escaped
    // a thread would end the whole process.
    if (req.path == "/throw") throw std::runtime_error("boom");
    res.body = "fine";
  });
  RawHttpClient client(server.port());
  ASSERT_TRUE(client.Send(RequestText("GET", "/throw")));
  auto res = client.ReadResponse();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  EXPECT_TRUE(client.WaitForClose(milliseconds(3000)));
  auto failed = capture->WithMessage("HTTP handler failed");
  // One failure gives exactly one record, and its error field holds the text of the exception.
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].Field("error"), "boom");

  // A new connection is served as usual, so the failure cost only the connection it happened on.
  auto other = RawHttpClient::Exchange(server.port(), RequestText("GET", "/ok"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->body, "fine");
}

}  // namespace
}  // namespace platform::http
