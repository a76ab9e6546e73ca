// Start-up time of the real rest-server: from starting the process until both the device
// endpoint and the REST API accept connections, with the default configuration on free
// loopback ports. Each run ends with Ctrl+C (SIGINT). Prints the median, and the fastest
// and slowest run, as BENCH lines.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child_process.h"
#include "support/ports.h"
#include "support/rest_server.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;

constexpr int kRuns = 15;

// Milliseconds from spawn until both ports accept, or a negative value on failure.
double startOnce(const test_support::TempDir& dir) {
  const int orvexPort = test_support::FreePort();
  const int apiPort = test_support::FreePort();
  dir.WriteFile("config.yaml", test_support::RestServerConfig(orvexPort, apiPort));
  auto options = test_support::RestServerOptions({"serve", "--config", dir.Join("config.yaml")}, dir.path());
  const auto start = std::chrono::steady_clock::now();
  ChildProcess server(std::move(options));
  bool orvexUp = false, apiUp = false;
  while (!(orvexUp && apiUp) && std::chrono::steady_clock::now() - start < 10s) {
    orvexUp = orvexUp || test_support::PortAccepts(orvexPort);
    apiUp = apiUp || test_support::PortAccepts(apiPort);
    if (!(orvexUp && apiUp)) std::this_thread::sleep_for(200us);
  }
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  server.Signal(SIGINT);
  std::optional<int> status = server.Wait(20s);
  if (!(orvexUp && apiUp) || status != 0) {
    std::fprintf(stderr, "run failed (status %d):\n%s\n", status.value_or(-1), server.Stderr().c_str());
    return -1;
  }
  return elapsed.count();
}

}  // namespace

int main() {
  test_support::TempDir dir;
  startOnce(dir);  // warm-up: the executable and its libraries in the page cache
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    double t = startOnce(dir);
    if (t < 0) return 1;
    ms.push_back(t);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("BENCH startup_ms %.1f ms\n", ms[ms.size() / 2]);
  std::printf("BENCH startup_fastest_ms %.1f ms\n", ms.front());
  std::printf("BENCH startup_slowest_ms %.1f ms\n", ms.back());
  return 0;
}
