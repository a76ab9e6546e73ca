// The real rest-server with far fewer descriptors than connections: every new poll is
// still answered, because a failed accept makes room by closing the least recently
// active idle connection, and the failures are logged at most once a second.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_http_client.h"
#include "support/rest_server.h"

namespace app::cmd {
namespace {

using namespace std::chrono_literals;
using test_support::RawHttpClient;
using test_support::RequestText;

// Enough for the server's own use (each I/O thread of each listener keeps a few: one per
// core), far too few for the polls.
const int kDescriptors = 64 + 6 * static_cast<int>(std::thread::hardware_concurrency());
const int kPolls = 3 * kDescriptors;

// True once the process has fewer than limit descriptors open, within timeout.
bool WaitForOpenDescriptorsBelow(pid_t pid, int limit, std::chrono::milliseconds timeout) {
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    const auto open = std::distance(std::filesystem::directory_iterator(fds, ec), {});
    if (!ec && open < limit) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(DescriptorExhaustion, NewPollsAreAnsweredAndAcceptFailuresLoggedAtMostOnceASecond) {
  // The shell lowers both limits, so the server cannot raise its own.
  test_support::RestServer server({.shell = "ulimit -n " + std::to_string(kDescriptors)});
  ASSERT_TRUE(server.up()) << server.Stderr();
  const int orvexPort = server.orvexPort();

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<RawHttpClient>> held;
  for (int i = 0; i < kPolls; ++i) {
    auto client = std::make_unique<RawHttpClient>(orvexPort);
    ASSERT_TRUE(client->Send(RequestText("GET", "/iclock/getrequest?SN=T" + std::to_string(i)))) << i;
    auto res = client->ReadResponse(10s);
    ASSERT_TRUE(res) << "poll " << i << " was not answered\n" << server.Stderr();
    EXPECT_EQ(res->status, 200) << i;
    held.push_back(std::move(client));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The server stops with descriptors to spare: the sanitizers' own checks need a few, and
  // a stop is not what this test is about.
  held.clear();
  ASSERT_TRUE(WaitForOpenDescriptorsBelow(server.process().pid(), kDescriptors / 2, 10s)) << server.Stderr();
  ASSERT_EQ(server.Stop(), 0) << server.Stderr();

  std::istringstream lines(server.Stderr());
  int failures = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Accepting an HTTP connection failed") == std::string::npos) continue;
    ++failures;
    EXPECT_NE(line.find("omitted="), std::string::npos) << line;
  }
  EXPECT_GE(failures, 1) << "the server never ran out of descriptors:\n" << server.Stderr();
  EXPECT_LE(failures, 1 + static_cast<int>(seconds)) << server.Stderr();
}

}  // namespace
}  // namespace app::cmd
