// Polls on one connection while large bodies are processed on others, on the real
// rest-server: four senders post 8 MiB bodies again and again (two of garbage lines to
// /iclock/devicecmd, two photo uploads whose metadata is garbage lines to /iclock/fdata)
// while 100 polls go out one after another on a keep-alive connection. Prints the slowest
// poll as poll_ms_during_big_bodies (target <= 50 ms), with the median and how many
// bodies were answered meanwhile.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_http_client.h"
#include "support/rest_server.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kBodyBytes = 8 * 1024 * 1024;
constexpr int kPolls = 100;

std::string GarbageLines(size_t bytes) {
  std::string body;
  body.reserve(bytes);
  while (body.size() + 9 <= bytes) body += "garbage!\n";
  return body;
}

}  // namespace

int main() {
  test_support::RestServer server;
  if (!server.up()) return 1;
  const int port = server.orvexPort();
  const std::string garbage = GarbageLines(kBodyBytes);
  const std::string photo = GarbageLines(kBodyBytes - 64) + "PIN=1\nSN=S\nsize=1\nCMD=uploadphoto\n" + '\0' + "x";
  const std::vector<std::string> requests = {
      test_support::RequestText("POST", "/iclock/devicecmd?SN=BIG1", {}, garbage),
      test_support::RequestText("POST", "/iclock/devicecmd?SN=BIG2", {}, garbage),
      test_support::RequestText("POST", "/iclock/fdata?SN=BIG3&table=ATTPHOTO", {}, photo),
      test_support::RequestText("POST", "/iclock/fdata?SN=BIG4&table=ATTPHOTO", {}, photo)};

  // The poller first registers as a tracked terminal, so its polls are plain "OK".
  test_support::RawHttpClient poller(port);
  poller.Send(test_support::RequestText("GET", "/iclock/cdata?SN=POLLER&options=all"));
  if (!poller.ReadResponse(10s)) return 1;

  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::vector<std::thread> senders;
  for (const std::string& request : requests) {
    senders.emplace_back([&, request] {
      while (!stop) {
        test_support::RawHttpClient client(port);
        if (!client.Send(request)) continue;
        if (client.ReadResponse(120s)) ++answered;
      }
    });
  }
  std::this_thread::sleep_for(300ms);  // the bodies are on their way or being parsed

  std::vector<double> ms;
  for (int i = 0; i < kPolls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    poller.Send(test_support::RequestText("GET", "/iclock/getrequest?SN=POLLER"));
    const auto res = poller.ReadResponse(30s);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!res) {
      std::fprintf(stderr, "poll %d: no reply\n", i);
      stop = true;
      for (auto& t : senders) t.join();
      return 1;
    }
    ms.push_back(took.count());
    std::this_thread::sleep_for(10ms);
  }
  stop = true;
  for (auto& t : senders) t.join();
  std::sort(ms.begin(), ms.end());
  std::fprintf(stderr, "%d big bodies answered during the polls; slowest polls (ms):", answered.load());
  for (size_t i = ms.size() - std::min<size_t>(ms.size(), 10); i < ms.size(); ++i) std::fprintf(stderr, " %.1f", ms[i]);
  std::fprintf(stderr, "\n");
  std::printf("BENCH poll_ms_during_big_bodies %.1f ms\n", ms.back());
  std::printf("BENCH poll_median_ms_during_big_bodies %.2f ms\n", ms[ms.size() / 2]);
  std::printf("BENCH big_bodies_answered_during_polls %d bodies\n", answered.load());
  return answered.load() > 0 ? 0 : 1;
}
