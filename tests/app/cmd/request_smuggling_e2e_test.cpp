// The real rest-server under requests whose framing two readers could see differently: a
// DELETE hidden in the body of a POST must never run, whatever the Transfer-Encoding says.
#include <gtest/gtest.h>

#include <string>

#include "support/raw_http_client.h"
#include "support/rest_server.h"

namespace app::cmd {
namespace {

using namespace std::chrono_literals;
using test_support::RawHttpClient;
using test_support::RequestText;

TEST(RequestSmuggling, ADeleteHiddenInAPostBodyNeverRuns) {
  test_support::RestServer server;
  ASSERT_TRUE(server.up()) << server.Stderr();
  const int apiPort = server.apiPort();

  auto created = RawHttpClient::Exchange(apiPort, RequestText("POST", "/api/users", {"Host: t"}, R"({"pin":"H1","name":"Holder"})"));
  ASSERT_TRUE(created);
  ASSERT_EQ(created->status, 201) << created->body;

  // A reader that takes the body as chunked sees the zero chunk end it after five bytes and the
  // DELETE as the next request. One that goes by Content-Length sees a single body.
  const std::string hidden = "0\r\n\r\nDELETE /api/users/H1 HTTP/1.1\r\nHost: t\r\n\r\n";
  for (const std::string codings : {"chunked, identity", "identity", "gzip", "xchunked", "gzip, chunked"}) {
    for (bool withLength : {false, true}) {
      std::string request = "POST /api/health HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: " + codings + "\r\n";
      if (withLength) request += "Content-Length: " + std::to_string(hidden.size()) + "\r\n";
      // Each combination gets its own connection, because the server is expected to close it.
      RawHttpClient client(apiPort);
      ASSERT_TRUE(client.Send(request + "\r\n" + hidden));
      auto res = client.ReadResponse();
      ASSERT_TRUE(res) << codings;
      EXPECT_TRUE(res->status == 400 || res->status == 501) << codings << " -> " << res->status;
      // An error status is not enough: on a connection kept open, the remaining bytes could still
      // be read as a request.
      EXPECT_TRUE(client.WaitForClose(3s)) << codings;
    }
  }

  // The user H1 was created before the loop, so a 200 here shows that none of the ten combinations
  // deleted it.
  auto still = RawHttpClient::Exchange(apiPort, RequestText("GET", "/api/users/H1", {"Host: t"}));
  ASSERT_TRUE(still);
  EXPECT_EQ(still->status, 200) << "the hidden DELETE ran: " << still->body;
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace app::cmd
