// Ten parallel GET /api/users of a large user table against the real rest-server: the
// server's extra resident memory while they run, divided by the bytes of the ten bodies,
// and the slowest GET /api/health answered meanwhile. The server runs as a child process
// on loopback ports; its 200,000 users (about 90 MB of JSON) are created through
// POST /api/users. The listing clients read their bodies as they come and throw them
// away. Prints the figures as BENCH lines.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/process_memory.h"
#include "support/raw_http_client.h"
#include "support/rest_server.h"

namespace {

using namespace std::chrono_literals;
using test_support::RawHttpClient;

constexpr int kUsers = 200000;
constexpr int kFillers = 4;
constexpr int kListings = 10;
const std::string kName(400, 'n');

// Creates users [first, last) over one kept-alive connection; false on any failure.
bool Fill(int port, int first, int last) {
  RawHttpClient client(port);
  for (int i = first; i < last; ++i) {
    const std::string body = "{\"pin\":\"" + std::to_string(i) + "\",\"name\":\"" + kName + "\"}";
    if (!client.Send(test_support::RequestText("POST", "/api/users", {}, body))) return false;
    auto res = client.ReadResponse(10s);
    if (!res || res->status != 201) return false;
  }
  return true;
}

// GET /api/users, reading the response as it comes and keeping none of it; the bytes
// received, or 0 on failure. The response ends with the chunked body's last chunk.
size_t ListAndDiscard(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request = "GET /api/users HTTP/1.1\r\nHost: test\r\n\r\n";
  size_t received = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    std::vector<char> buf(256 * 1024);
    std::string tail;
    while (true) {
      const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n <= 0) {
        received = 0;
        break;
      }
      received += static_cast<size_t>(n);
      tail.append(buf.data(), static_cast<size_t>(n));
      if (tail.size() > 16) tail.erase(0, tail.size() - 16);
      if (tail.ends_with("]}\n\r\n0\r\n\r\n")) break;
    }
  }
  ::close(fd);
  return received;
}

}  // namespace

int main() {
  test_support::RestServer server({.config = "logging: {level: warn}\n"});
  if (!server.up()) return 1;
  const int apiPort = server.apiPort();
  const pid_t pid = server.process().pid();

  std::atomic<bool> filled{true};
  std::vector<std::thread> fillers;
  for (int f = 0; f < kFillers; ++f) {
    fillers.emplace_back([&, f] {
      if (!Fill(apiPort, f * kUsers / kFillers, (f + 1) * kUsers / kFillers)) filled = false;
    });
  }
  for (std::thread& t : fillers) t.join();
  if (!filled) {
    std::fprintf(stderr, "filling the user table failed\n");
    return 1;
  }
  (void)ListAndDiscard(apiPort);  // warm-up: buffers and pools as they are after one listing

  const long long before = test_support::ResidentBytes(pid);
  std::atomic<long long> peak{before};
  std::atomic<int> running{kListings};
  std::atomic<size_t> bytes{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> listings;
  for (int i = 0; i < kListings; ++i) {
    listings.emplace_back([&] {
      const size_t n = ListAndDiscard(apiPort);
      if (n == 0) failed = true;
      bytes += n;
      --running;
    });
  }
  double slowestHealthMs = 0;
  int healthChecks = 0;
  while (running > 0) {
    peak = std::max(peak.load(), test_support::ResidentBytes(pid));
    const auto start = std::chrono::steady_clock::now();
    auto res = RawHttpClient::Exchange(apiPort, test_support::RequestText("GET", "/api/health"));
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!res || res->status != 200) failed = true;
    slowestHealthMs = std::max(slowestHealthMs, took.count());
    ++healthChecks;
    std::this_thread::sleep_for(2ms);
  }
  for (std::thread& t : listings) t.join();

  (void)server.Stop();
  if (failed || healthChecks == 0) {
    std::fprintf(stderr, "a listing or a health check failed\n");
    return 1;
  }
  std::printf("%d listings of %.1f MB each, %d health checks meanwhile\n", kListings,
              static_cast<double>(bytes) / kListings / 1e6, healthChecks);
  std::printf("BENCH rest_listing_peak_rss_ratio %.3f ratio\n",
              static_cast<double>(peak - before) / static_cast<double>(bytes));
  std::printf("BENCH health_ms_during_listings %.1f ms\n", slowestHealthMs);
  return 0;
}
