// Request framing on the wire: every request whose length two readers could see
// differently is refused and its connection closed, so nothing hidden in its body ever
// runs as a request of its own.
#include <gtest/gtest.h>

#include <mutex>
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

// Records the method and path of every request that reaches it.
struct Recorder {
  // The server runs two I/O threads, so handlers may append at the same time as each other or as
  // Seen reads.
  std::mutex mu;
  std::vector<std::string> seen;
  Handler handler() {
    // The handler keeps a pointer to this Recorder, so the Recorder must be declared before the
    // server that uses it and must not be moved.
    return [this](Request& req, Response& res) {
      std::lock_guard lock(mu);
      seen.push_back(req.method + " " + req.path);
      res.body = "ok";
    };
  }
  // Returns a copy made under the lock, so the caller can compare it while handlers go on
  // recording.
  std::vector<std::string> Seen() {
    std::lock_guard lock(mu);
    return seen;
  }
};

// A request for a user's deletion, hidden in the body of a request before it.
const std::string kSmuggled = "DELETE /api/users/H1 HTTP/1.1\r\nHost: t\r\n\r\n";

// Builds a request that reads in two ways. By chunks, the body ends at "0" and the DELETE is the
// next request; by length, all 47 bytes (5 for the last chunk, 42 for the DELETE) are one body.
std::string WithHiddenDelete(std::string_view head) {
  std::string body = "0\r\n\r\n" + kSmuggled;
  std::string text(head);
  if (text.find("Content-Length: N") != std::string::npos) {
    // The 17 characters replaced are "Content-Length: N" itself, giving "Content-Length: 47".
    // Heads without that placeholder are left as they are.
    text.replace(text.find("Content-Length: N"), 17, "Content-Length: " + std::to_string(body.size()));
  }
  return text + "\r\n" + body;
}

TEST(HttpFraming, AmbiguousTransferCodingsAreRefusedAndTheirBodiesNeverRun) {
  // The expected status separates two kinds of refusal. It is 501 where chunked comes last but
  // follows gzip, also when split over two fields, and 400 for the other rows, including gzip
  // alone and repeated Host fields.
  const struct {
    std::string name;
    std::string head;  // up to the empty line; "Content-Length: N" is filled in
    int status;
  } cases[] = {
      {"chunked, identity", "POST /api/health HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, identity\r\n", 400},
      {"chunked, identity with a length",
       "POST /api/health HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, identity\r\nContent-Length: N\r\n", 400},
      {"identity", "POST /api/health HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: identity\r\nContent-Length: N\r\n",
       400},
      {"gzip", "POST /api/health HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\n", 400},
      {"xchunked", "POST /api/health HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: xchunked\r\n", 400},
      {"chunked twice", "POST /api/health HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked, chunked\r\n", 400},
      {"empty coding", "POST /api/health HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: ,\r\n", 400},
      {"chunked, then a second field", "POST /api/health HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n"
                                       "Transfer-Encoding: identity\r\n", 400},
      {"length before chunked",
       "POST /api/health HTTP/1.1\r\nHost: t\r\nContent-Length: N\r\nTransfer-Encoding: chunked\r\n", 400},
      {"length after chunked",
       "POST /api/health HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\nContent-Length: N\r\n", 400},
      {"chunked in HTTP/1.0", "POST /api/health HTTP/1.0\r\nHost: t\r\nTransfer-Encoding: chunked\r\n", 400},
      {"gzip before chunked", "POST /api/health HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip, chunked\r\n", 501},
      {"gzip, then chunked in a second field",
       "POST /api/health HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", 501},
      {"two different hosts", "POST /api/health HTTP/1.1\r\nHost: a\r\nHost: b\r\nContent-Length: N\r\n", 400},
      {"the same host twice", "GET /api/health HTTP/1.1\r\nHost: a\r\nHost: a\r\n", 400},
  };
  Recorder recorder;
  RunningServer server(LoopbackOptions(), recorder.handler());
  for (const auto& c : cases) {
    // A new connection for each row, since the one before must have been closed by the server.
    RawHttpClient client(server.port());
    ASSERT_TRUE(client.Send(WithHiddenDelete(c.head))) << c.name;
    auto res = client.ReadResponse();
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(res->Header("Connection"), "close") << c.name;
    // The close matters as much as the status: on a connection left open, the bytes after the head
    // could still be read as the hidden DELETE.
    EXPECT_TRUE(client.WaitForClose(milliseconds(3000))) << c.name;
  }
  // Neither the outer requests nor the hidden ones may have reached the handler.
  EXPECT_EQ(recorder.Seen(), std::vector<std::string>{});
}

TEST(HttpFraming, AFinalChunkedCodingInAnyCaseFramesTheBody) {
  Recorder recorder;
  RunningServer server(LoopbackOptions(), recorder.handler());
  RawHttpClient client(server.port());
  // The counterpart to the refusals: coding names ignore case, so this body is plainly framed and
  // ends at the zero chunk. The GET behind it is then a proper second request on the same
  // connection.
  ASSERT_TRUE(client.Send("POST /a HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: CHUNKED\r\n\r\n"
                          "0\r\n\r\nGET /b HTTP/1.1\r\nHost: t\r\n\r\n"));
  for (int i = 0; i < 2; ++i) {
    auto res = client.ReadResponse();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
  }
  // Both requests must have run, once each and in the order they were sent.
  EXPECT_EQ(recorder.Seen(), (std::vector<std::string>{"POST /a", "GET /b"}));
}

}  // namespace
}  // namespace platform::http
