// The real rest-server's console log under values built to forge log lines: a serial
// number and a REST path that carry a line break followed by a line of their own.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "support/raw_http_client.h"
#include "support/rest_server.h"

namespace app::cmd {
namespace {

using namespace std::chrono_literals;
using test_support::RawHttpClient;
using test_support::RequestText;

// What follows the line break: a line in the console form with a time of its own.
constexpr std::string_view kForgedStart = "2026-12-15 09:00:00 INF";
const std::string kForged = "a%0A2026-12-15%2009:00:00%20INF%20%3E%20user=admin%20FORGED%20login%20ok";

TEST(LogForging, NeitherASerialNumberNorARestPathStartsALineOfItsOwn) {
  test_support::RestServer server({.config = "logging: {level: trace}\n"});
  ASSERT_TRUE(server.up()) << server.Stderr();
  const int orvexPort = server.orvexPort();
  const int apiPort = server.apiPort();

  for (const std::string& target : {"/iclock/cdata?SN=" + kForged, "/iclock/getrequest?SN=" + kForged}) {
    ASSERT_TRUE(RawHttpClient::Exchange(orvexPort, RequestText("GET", target))) << target;
  }
  ASSERT_TRUE(RawHttpClient::Exchange(apiPort, RequestText("GET", "/api/users/" + kForged)));
  ASSERT_TRUE(RawHttpClient::Exchange(apiPort, RequestText("GET", "/api/health")));
  ASSERT_TRUE(server.process().WaitForStderr("path=/api/health", 10s)) << server.Stderr();
  ASSERT_EQ(server.Stop(), 0);

  const std::string log = server.Stderr();
  std::istringstream lines(log);
  int forgedMentions = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(line.starts_with(kForgedStart)) << "forged line: " << line;
    if (line.find("FORGED") != std::string::npos) {
      ++forgedMentions;
      EXPECT_NE(line.find(std::string("a\\n") + std::string(kForgedStart)), std::string::npos) << line;
    }
  }
  // The REST path is logged with every request; the hostile text is there, escaped.
  EXPECT_GE(forgedMentions, 1) << log;
}

}  // namespace
}  // namespace app::cmd
