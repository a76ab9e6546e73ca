// The real rest-server with its device endpoint's connections all held by clients that
// send half a request and stop: new polls are still answered, each taking the place of
// the least recently active of them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/raw_http_client.h"
#include "support/rest_server.h"

namespace app::cmd {
namespace {

using namespace std::chrono_literals;
using test_support::RawHttpClient;
using test_support::RequestText;

constexpr int kCap = 8;

TEST(HalfRequestsAtTheCap, NewPollsAreAnswered) {
  test_support::RestServer server({.orvex = ", max_connections: " + std::to_string(kCap)});
  ASSERT_TRUE(server.up()) << server.Stderr();

  std::vector<std::unique_ptr<RawHttpClient>> halves;
  for (int i = 0; i < kCap; ++i) {
    halves.push_back(std::make_unique<RawHttpClient>(server.orvexPort()));
    ASSERT_TRUE(halves.back()->Send("GET /iclock/getrequest?SN=x HTTP/1.1\r\nHost: x\r\n")) << i;
  }
  for (int i = 0; i < kCap; ++i) {
    RawHttpClient poll(server.orvexPort());
    ASSERT_TRUE(poll.Send(RequestText("GET", "/iclock/getrequest?SN=T" + std::to_string(i)))) << i;
    auto res = poll.ReadResponse(10s);
    ASSERT_TRUE(res) << "poll " << i << " was not answered\n" << server.Stderr();
    EXPECT_EQ(res->status, 200) << i;
    // The attacker comes back at once.
    halves.push_back(std::make_unique<RawHttpClient>(server.orvexPort()));
    ASSERT_TRUE(halves.back()->Send("GET /iclock/getrequest?SN=x HTTP/1.1\r\nHost: x\r\n")) << i;
  }
  halves.clear();
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
}

}  // namespace
}  // namespace app::cmd
