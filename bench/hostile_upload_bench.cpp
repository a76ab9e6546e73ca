// Transient memory of one upload at the body limit, measured on the real rest-server:
// (peak resident size during the request - resident size once it is answered) / body
// size, for a 32 MiB body of junk lines and for a 32 MiB body of distinct valid punches.
// What the store keeps counts in neither figure's difference; the body itself does.
// Prints each figure and the larger one as hostile_upload_peak_rss_ratio (target <= 3),
// the peak over the size before the request, and the time each request took.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "support/process_memory.h"
#include "support/raw_http_client.h"
#include "support/rest_server.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kBodyLimit = 32 * 1024 * 1024;  // the push endpoint's default body limit

// Lines made by line(i), as many as fit in the body limit.
template <class Line>
std::string Fill(Line line) {
  std::string body;
  body.reserve(kBodyLimit);
  for (size_t i = 0;; ++i) {
    const std::string next = line(i);
    if (body.size() + next.size() > kBodyLimit) break;
    body += next;
  }
  return body;
}

// The ratio for one upload, or a negative value on failure.
double Measure(const test_support::RestServer& server, const char* name, const std::string& body, int serial) {
  const pid_t pid = server.process().pid();
  if (!test_support::ResetPeakResident(pid)) {
    std::fprintf(stderr, "%s: cannot reset the peak resident size\n", name);
    return -1;
  }
  const long long before = test_support::ResidentBytes(pid);
  const auto start = std::chrono::steady_clock::now();
  test_support::RawHttpClient client(server.orvexPort());
  client.Send(test_support::RequestText(
      "POST", "/iclock/cdata?SN=BENCH" + std::to_string(serial) + "&table=ATTLOG&Stamp=1", {}, body));
  const auto res = client.ReadResponse(600s);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!res) {
    std::fprintf(stderr, "%s: no reply\n", name);
    return -1;
  }
  // The reply goes out before the request is released: give the server a moment to let go.
  std::this_thread::sleep_for(500ms);
  const long long peak = test_support::ProcessStatusBytes(pid, "VmHWM");
  const long long after = test_support::ResidentBytes(pid);
  const double ratio = static_cast<double>(peak - after) / static_cast<double>(body.size());
  std::fprintf(stderr, "%s: status %d, reply %.60s, before %lld MB, peak %lld MB, after %lld MB, %.1f s\n", name,
               res->status, res->body.c_str(), before >> 20, peak >> 20, after >> 20, took.count());
  // Also against the size before the request: this counts what the store keeps, and memory
  // freed but not handed back to the system.
  std::printf("BENCH hostile_upload_peak_over_start_ratio_%s %.2f ratio\n", name,
              static_cast<double>(peak - before) / static_cast<double>(body.size()));
  std::printf("BENCH hostile_upload_peak_rss_ratio_%s %.2f ratio\n", name, ratio);
  std::printf("BENCH hostile_upload_seconds_%s %.2f s\n", name, took.count());
  return ratio;
}

}  // namespace

int main() {
  test_support::RestServer server;
  if (!server.up()) return 1;
  const std::string junk = Fill([](size_t) { return std::string("garbage\n"); });
  const double junkRatio = Measure(server, "junk", junk, 1);
  const std::string punches = Fill([](size_t i) {
    return std::to_string(i) + "\t2024-01-05 08:" + std::to_string(10 + i % 50) + ":00\t0\t1\t0\t0\t0\n";
  });
  const double validRatio = Measure(server, "valid", punches, 2);
  if (junkRatio < 0 || validRatio < 0) return 1;
  std::printf("BENCH hostile_upload_peak_rss_ratio %.2f ratio\n", std::max(junkRatio, validRatio));
  return 0;
}
