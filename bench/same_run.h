// Throughput measured beside a reference in the same run.
//
// Absolute figures on a shared machine move severalfold between runs (other processes take
// the caches and the memory bus as well as the cores). A reference doing the plainest work
// over the same data, timed in the same rounds, moves with them; the ratio of the two holds
// still. BestOfInterleaved runs every measurement once per round, round after round, so that
// a burst of outside load hits all of them alike, and keeps the best rate of each.
//
// Single-threaded helpers for benchmark programs; nothing here is shared between threads.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <functional>
#include <string_view>

namespace bench {

// CPU time of the calling thread (user and system) in seconds: the time the thread waited
// for a core does not count.
inline double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// One measured piece of work: runs once and returns the amount done (bytes, operations).
using Work = std::function<double()>;

// Runs each of works once per round for rounds rounds, in turn, and returns the best rate
// (amount per CPU second of the thread) of each, in the order given.
template <size_t N>
std::array<double, N> BestOfInterleaved(int rounds, const std::array<Work, N>& works) {
  std::array<double, N> best{};
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < N; ++i) {
      const double start = ThreadSeconds();
      const double amount = works[i]();
      best[i] = std::max(best[i], amount / (ThreadSeconds() - start));
    }
  }
  return best;
}

// Counts of a plain scan of a body: its line feeds and the tabs between them.
struct ScanCounts {
  size_t lines = 0;
  size_t tabs = 0;
};

// The plainest pass a line parser can make over body: memchr from line feed to line feed,
// and memchr for the tabs within each line. The reference for parser throughput.
inline ScanCounts ScanLinesAndTabs(std::string_view body) {
  ScanCounts counts;
  const char* p = body.data();
  const char* const end = p + body.size();
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = eol != nullptr ? eol : end;
    for (const char* t = p; (t = static_cast<const char*>(std::memchr(t, '\t', static_cast<size_t>(lineEnd - t)))) !=
                            nullptr;
         ++t) {
      ++counts.tabs;
    }
    if (eol == nullptr) break;
    ++counts.lines;
    p = eol + 1;
  }
  return counts;
}

}  // namespace bench
