// The real rest-server with far fewer descriptors than connections: every new poll is
// still answered, because a failed accept makes room by closing the least recently
// active idle connection, and the failures are logged at most once a second.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rest_server_process.h"
#include "support/ports.h"
#include "support/raw_http_client.h"
#include "support/temp_dir.h"

namespace app::cmd {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::RawHttpClient;
using test_support::RequestText;
using testing_support::RestServerOptions;

// Enough for the server's own use (each I/O thread of each listener keeps a few: one per
// core), far too few for the polls.
const int kDescriptors = 64 + 6 * static_cast<int>(std::thread::hardware_concurrency());
const int kPolls = 3 * kDescriptors;

TEST(DescriptorExhaustion, NewPollsAreAnsweredAndAcceptFailuresLoggedAtMostOnceASecond) {
  test_support::TempDir dir;
  const int orvexPort = test_support::FreePort();
  const int apiPort = test_support::FreePort();
  dir.WriteFile("config.yaml", "server:\n"
                               "  api: {host: 127.0.0.1, port: " + std::to_string(apiPort) + "}\n"
                               "  orvex: {host: 127.0.0.1, port: " + std::to_string(orvexPort) + "}\n");
  // The shell lowers both limits, so the server cannot raise its own.
  auto options = RestServerOptions({"-c", "ulimit -n " + std::to_string(kDescriptors) + " && exec \"$0\" \"$@\"",
                                    testing_support::RestServerPath(), "serve", "--config", dir.Join("config.yaml")},
                                   dir.path());
  options.program = "/bin/sh";
  ChildProcess server(options);
  ASSERT_TRUE(test_support::WaitForPort(orvexPort, 30s)) << server.Stderr();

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
  server.Signal(SIGINT);
  ASSERT_EQ(server.Wait(30s), 0) << server.Stderr();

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
