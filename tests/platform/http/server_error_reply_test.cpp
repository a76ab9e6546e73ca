// The server's own error replies (those it sends before any handler runs) written by the
// ErrorReplyWriter of its options.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/http/server.h"
#include "running_server.h"
#include "support/raw_http_client.h"

namespace platform::http {
namespace {

using httptest::LoopbackOptions;
using httptest::RunningServer;
using test_support::RawHttpClient;
using std::chrono::milliseconds;

TEST(HttpServerErrorReplies, TheHookWritesEveryErrorReplyOfTheCore) {
  std::atomic<int> handled{0};
  ServerOptions options = LoopbackOptions();
  // Both limits are small, so the table's requests exceed them cheaply: a declared length of
  // 104857600 and a header field of 4096 letters.
  options.maxBodyBytes = 1024;
  options.maxHeaderBytes = 1024;
  // The hook gets the status the server has chosen and must produce the whole reply, status
  // included. Putting the number in the body shows which call wrote it.
  options.errorReply = [](int status, Response& res) {
    res.status = status;
    res.header.Set("Content-Type", "application/json");
    res.body = "{\"status\":" + std::to_string(status) + "}";
  };
  RunningServer server(options, [&](Request&, Response&) { ++handled; });

  struct Case {
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"POST /big HTTP/1.1\r\nHost: t\r\nContent-Length: 104857600\r\n\r\n", 413},
      {"GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(4096, 'a') + "\r\n\r\n", 431},
      {"GARBAGE\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Each case needs its own connection, because the server closes it after an error reply.
    RawHttpClient client(server.port());
    // The 413 case sends only its head. The refusal must come from the declared length, without
    // waiting for a body.
    ASSERT_TRUE(client.Send(c.request));
    auto res = client.ReadResponse();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    EXPECT_EQ(res->Header("Content-Type"), "application/json");
    EXPECT_EQ(res->body, "{\"status\":" + std::to_string(c.status) + "}");
    EXPECT_EQ(res->Header("Connection"), "close");
    EXPECT_TRUE(client.WaitForClose(milliseconds(3000)));
  }
  // None of the refused requests may have reached the handler.
  EXPECT_EQ(handled, 0);
}

}  // namespace
}  // namespace platform::http
