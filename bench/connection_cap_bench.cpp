// New polls against the real rest-server while its push endpoint holds its cap's worth of
// idle keep-alive connections: each new poll gets in because the least recently active
// idle connection makes room for it. Prints the slowest of 100 new polls (connect, request,
// whole answer), and as the same-run reference the slowest of 100 with no connection held.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/fd_limit.h"
#include "support/raw_http_client.h"
#include "support/rest_server.h"

namespace {

using namespace std::chrono_literals;
using test_support::RawHttpClient;
using test_support::RequestText;

// Within the descriptor limit of the machines this runs on (20,000), with room for the
// bench's own end of every connection.
constexpr int kCap = 5000;
constexpr int kPolls = 100;

std::string Poll(const std::string& serial) { return RequestText("GET", "/iclock/getrequest?SN=" + serial); }

// Opens a connection, polls once and keeps it open; nullptr when that failed.
std::unique_ptr<RawHttpClient> PollAndHold(int port, const std::string& serial) {
  auto client = std::make_unique<RawHttpClient>(port);
  if (!client->connected() || !client->Send(Poll(serial))) return nullptr;
  auto res = client->ReadResponse(10s);
  if (!res || res->status != 200) return nullptr;
  return client;
}

// The slowest of kPolls new polls, each on a connection of its own that stays open, in
// milliseconds; negative when one failed.
double SlowestNewPoll(int port, std::vector<std::unique_ptr<RawHttpClient>>& held, const char* prefix) {
  double slowest = 0;
  for (int i = 0; i < kPolls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto client = PollAndHold(port, prefix + std::to_string(i));
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!client) return -1;
    slowest = std::max(slowest, took.count());
    held.push_back(std::move(client));
  }
  return slowest;
}

}  // namespace

int main() {
  if (auto limit = platform::RaiseDescriptorLimit(); !limit || limit->now < 2 * kCap + 2 * kPolls + 64) {
    std::fprintf(stderr, "the descriptor limit is too small for %d held connections\n", kCap);
    return 1;
  }
  test_support::RestServer server({.orvex = ", max_connections: " + std::to_string(kCap),
                                   .config = "logging: {level: warn}\n"});
  if (!server.up()) return 1;
  const int orvexPort = server.orvexPort();

  std::vector<std::unique_ptr<RawHttpClient>> reference;
  const double unloaded = SlowestNewPoll(orvexPort, reference, "REF");
  reference.clear();

  std::vector<std::unique_ptr<RawHttpClient>> idle;
  idle.reserve(kCap);
  for (int i = 0; i < kCap; ++i) {
    auto client = PollAndHold(orvexPort, "IDLE" + std::to_string(i));
    if (!client) {
      std::fprintf(stderr, "holding idle connection %d failed\n", i);
      return 1;
    }
    idle.push_back(std::move(client));
  }
  std::vector<std::unique_ptr<RawHttpClient>> polls;
  const double atCap = SlowestNewPoll(orvexPort, polls, "NEW");
  // The cap was in force: the least recently active idle connections made room.
  for (int i = 0; i < kPolls; ++i) {
    if (!idle[i]->WaitForClose(2s)) {
      std::fprintf(stderr, "idle connection %d is still open: the cap was not reached\n", i);
      return 1;
    }
  }

  const std::optional<int> status = server.Stop();
  if (unloaded < 0 || atCap < 0 || status != 0) {
    std::fprintf(stderr, "a poll failed or the server did not stop cleanly (status %d):\n%s\n", status.value_or(-1),
                 server.Stderr().c_str());
    return 1;
  }
  std::printf("BENCH poll_ms_without_held_connections %.2f ms\n", unloaded);
  std::printf("BENCH poll_ms_at_connection_cap %.2f ms\n", atCap);
  return 0;
}
