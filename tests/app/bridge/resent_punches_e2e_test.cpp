// A terminal answered with an error reply resends its whole batch. Through the real
// rest-server: each punch is stored once however often it comes, and every reply still
// counts every line it took.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "support/push_terminal.h"
#include "support/raw_http_client.h"
#include "support/rest_server.h"

namespace app::bridge {
namespace {

namespace json = boost::json;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

constexpr const char* kHost = "acme.example";

class ResentPunches : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.up()) << server_.Stderr(); }

  // The tenant's punches as GET /api/attendance lists them: "pin time status verify workcode".
  std::vector<std::string> Stored() {
    auto res = test_support::RawHttpClient::Exchange(
        server_.apiPort(), test_support::RequestText("GET", "/api/attendance", {std::string("Host: ") + kHost}));
    if (!res) {
      ADD_FAILURE() << "no answer to GET /api/attendance";
      return {};
    }
    EXPECT_EQ(res->status, 200) << res->body;
    std::vector<std::string> out;
    const json::value listing = json::parse(res->body);
    for (const json::value& p : listing.at("data").as_array()) {
      const json::object& o = p.as_object();
      out.push_back(json::value_to<std::string>(o.at("pin")) + " " + json::value_to<std::string>(o.at("dateTime")) +
                    " " + std::to_string(o.contains("status") ? o.at("status").to_number<int64_t>() : 0) + " " +
                    std::to_string(o.contains("verify") ? o.at("verify").to_number<int64_t>() : 0) + " " +
                    std::to_string(o.contains("workcode") ? o.at("workcode").to_number<int64_t>() : 0));
    }
    return out;
  }

  test_support::RestServer server_{{.config = "logging: {level: info}\n"}};
  test_support::PushTerminal terminal_{server_.orvexPort(), "RS-1", kHost};
};

TEST_F(ResentPunches, ABatchResentAfterAnErrorReplyLeavesEachPunchStoredOnce) {
  ASSERT_EQ(terminal_.Register().status, 200);
  const std::string good =
      "1001\t2025-03-01 08:00:00\t0\t1\t0\n"
      "1002\t2025-03-01 08:01:00\t0\t1\t0\n"
      // The same user and time with another status, verify mode or workcode: other punches.
      "1002\t2025-03-01 08:01:00\t1\t1\t0\n"
      "1002\t2025-03-01 08:01:00\t0\t15\t0\n"
      "1002\t2025-03-01 08:01:00\t0\t1\t7\n";
  const std::string failing = good + "this is no punch\n" + "1003\t2025-03-01 08:02:00\t0\t1\t0\n";

  // The lines around the failing one are stored, and the terminal is told the upload failed.
  test_support::HttpResponse first = terminal_.Upload("ATTLOG", "100", failing);
  EXPECT_EQ(first.status, 400);
  EXPECT_THAT(first.body, StartsWith("line 6: PARSE_ERROR: "));
  const auto expected = UnorderedElementsAre(
      "1001 2025-03-01T08:00:00Z 0 1 0", "1002 2025-03-01T08:01:00Z 0 1 0", "1002 2025-03-01T08:01:00Z 1 1 0",
      "1002 2025-03-01T08:01:00Z 0 15 0", "1002 2025-03-01T08:01:00Z 0 1 7", "1003 2025-03-01T08:02:00Z 0 1 0");
  EXPECT_THAT(Stored(), expected);

  // It sends the batch again, failing line and all, then without it and with one punch
  // more (and a punch repeated inside the batch): each reply counts every line it took.
  EXPECT_EQ(terminal_.Upload("ATTLOG", "100", failing).status, 400);
  EXPECT_THAT(Stored(), expected);
  const std::string resent = good + "1003\t2025-03-01 08:02:00\t0\t1\t0\n" +
                             "1004\t2025-03-01 08:03:00\t0\t1\t0\n" + "1004\t2025-03-01 08:03:00\t0\t1\t0\n";
  test_support::HttpResponse ok = terminal_.Upload("ATTLOG", "101", resent);
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "OK: 8");
  // All of it once more: still acknowledged in full, nothing stored.
  EXPECT_EQ(terminal_.Upload("ATTLOG", "101", resent).body, "OK: 8");

  EXPECT_THAT(Stored(),
              UnorderedElementsAre("1001 2025-03-01T08:00:00Z 0 1 0", "1002 2025-03-01T08:01:00Z 0 1 0",
                                   "1002 2025-03-01T08:01:00Z 1 1 0", "1002 2025-03-01T08:01:00Z 0 15 0",
                                   "1002 2025-03-01T08:01:00Z 0 1 7", "1003 2025-03-01T08:02:00Z 0 1 0",
                                   "1004 2025-03-01T08:03:00Z 0 1 0"));
  // The same punch from another terminal of the tenant is that terminal's punch.
  test_support::PushTerminal other{server_.orvexPort(), "RS-2", kHost};
  EXPECT_EQ(other.Upload("ATTLOG", "1", "1001\t2025-03-01 08:00:00\t0\t1\t0\n").body, "OK: 1");
  EXPECT_EQ(Stored().size(), 8u);
}

}  // namespace
}  // namespace app::bridge
