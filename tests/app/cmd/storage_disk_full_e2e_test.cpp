// The real rest-server executable with a storage file on a disk that refuses writes: the
// server's file size limit (RLIMIT_FSIZE, lowered and raised from outside while it runs)
// stands in for a full file system, since tests may not mount one. Writes are refused
// with error replies, reads go on, nothing acknowledged is lost, and writing resumes as
// soon as space returns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "support/push_terminal.h"
#include "support/raw_http_client.h"
#include "support/rest_server.h"
#include "support/temp_dir.h"

namespace app::cmd {
namespace {

using test_support::HttpResponse;
using test_support::RawHttpClient;
using test_support::RequestText;

// Sets the running server's soft limit on the size of the files it writes.
void SetFileSizeLimit(pid_t pid, rlim_t bytes) {
  rlimit limit{};
  ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, nullptr, &limit), 0);
  limit.rlim_cur = bytes;
  ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0);
}

HttpResponse Api(int port, std::string_view method, std::string_view target, std::string_view body = {}) {
  auto res = RawHttpClient::Exchange(port, RequestText(method, target, {"Content-Type: application/json"}, body));
  EXPECT_TRUE(res.has_value()) << method << " " << target;
  return res.value_or(HttpResponse{});
}

TEST(StorageDiskFullEndToEnd, WritesAreRefusedUntilSpaceReturnsAndNothingAcknowledgedIsLost) {
  test_support::TempDir dir;
  // A process over its file size limit is sent SIGXFSZ, which would end it; ignored, the
  // write fails with EFBIG instead, as a write to a full disk fails with ENOSPC.
  test_support::RestServer server({.config = "logging: {level: info}\nstorage: {path: " + dir.Join("orvex.db") + "}\n",
                                   .shell = "trap '' XFSZ"});
  ASSERT_TRUE(server.up()) << server.Stderr();
  const test_support::PushTerminal terminal(server.orvexPort(), "FULL1");
  ASSERT_EQ(terminal.Register().status, 200);
  const std::string before = "1\t2025-02-01 08:00:00\t0\t1\t0\t0\t0\n";
  const std::string during = "2\t2025-02-01 09:00:00\t0\t1\t0\t0\t0\n3\t2025-02-01 09:01:00\t0\t1\t0\t0\t0\n";
  ASSERT_EQ(terminal.Upload("ATTLOG", "1", before).body, "OK: 1");
  ASSERT_EQ(Api(server.apiPort(), "POST", "/api/users", R"({"pin":"1","name":"Before"})").status, 201);

  SetFileSizeLimit(server.process().pid(), 0);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const HttpResponse refused = terminal.Upload("ATTLOG", "2", during);
    EXPECT_EQ(refused.status, 500) << refused.body;
    EXPECT_THAT(refused.body, testing::Not(testing::StartsWith("OK")));
  }
  EXPECT_EQ(Api(server.apiPort(), "POST", "/api/users", R"({"pin":"2","name":"During"})").status, 500);
  // Reads are served from memory meanwhile, and hold only what was acknowledged.
  const HttpResponse listed = Api(server.apiPort(), "GET", "/api/attendance");
  EXPECT_EQ(listed.status, 200);
  EXPECT_THAT(listed.body, testing::HasSubstr("2025-02-01T08:00:00Z"));
  EXPECT_THAT(listed.body, testing::Not(testing::HasSubstr("2025-02-01T09:00:00Z")));
  EXPECT_THAT(Api(server.apiPort(), "GET", "/api/users").body, testing::Not(testing::HasSubstr("During")));

  SetFileSizeLimit(server.process().pid(), RLIM_INFINITY);
  EXPECT_EQ(terminal.Upload("ATTLOG", "2", during).body, "OK: 2");
  EXPECT_EQ(Api(server.apiPort(), "POST", "/api/users", R"({"pin":"2","name":"During"})").status, 201);
  ASSERT_EQ(server.Stop(), 0) << server.Stderr();
  // The refused commit is logged at error level (the console log's "ERR").
  EXPECT_THAT(server.Stderr(), testing::ContainsRegex(" ERR .*Database commit failed"));

  // Everything acknowledged is on the disk, each punch once.
  test_support::RestServer again({.config = "logging: {level: info}\nstorage: {path: " + dir.Join("orvex.db") + "}\n"});
  ASSERT_TRUE(again.up()) << again.Stderr();
  const std::string punches = Api(again.apiPort(), "GET", "/api/attendance").body;
  for (const char* when : {"2025-02-01T08:00:00Z", "2025-02-01T09:00:00Z", "2025-02-01T09:01:00Z"}) {
    const size_t first = punches.find(when);
    EXPECT_NE(first, std::string::npos) << when;
    EXPECT_EQ(punches.find(when, first + 1), std::string::npos) << when << " is stored twice";
  }
  const std::string users = Api(again.apiPort(), "GET", "/api/users").body;
  EXPECT_THAT(users, testing::HasSubstr("Before"));
  EXPECT_THAT(users, testing::HasSubstr("During"));
}

}  // namespace
}  // namespace app::cmd
