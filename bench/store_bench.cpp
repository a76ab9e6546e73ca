// The tenant store's punch table: resident memory per stored punch, and the rate at which
// two request threads store punches for different devices of one tenant. Punches go
// through Manager::AddAttendanceRecords in batches of 100 (a typical upload), with the
// logger at info level as in production. Prints the figures as BENCH lines at the end.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <latch>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/storage/manager.h"
#include "model/context.h"
#include "support/process_memory.h"

namespace {

using Batch = std::vector<model::AttendanceRecord>;

constexpr size_t kBatchSize = 100;
constexpr size_t kPunches = 5000000;
constexpr int kDevices = 10;

// Distinct batches cycled through, so that the stored punches vary like real ones.
std::vector<Batch> MakeBatches(size_t count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const int64_t base = 1767225600;  // 2026-01-01T00:00:00Z
  std::vector<Batch> batches(count);
  for (Batch& batch : batches) {
    batch.resize(kBatchSize);
    for (model::AttendanceRecord& r : batch) {
      r.PIN = std::to_string(1 + rng() % 20000);
      r.DateTime = platform::Time::FromUnix(base + static_cast<int64_t>(rng() % (90 * 86400)));
      r.Status = static_cast<int64_t>(rng() % 6);
      r.Verify = 1;
    }
  }
  return batches;
}

platform::log::Logger InfoLogger() { return platform::log::NewConsoleLogger(platform::log::Level::kInfo, false); }

double BytesPerPunch(const std::vector<Batch>& batches) {
  app::storage::Manager manager(InfoLogger());
  const auto ctx = model::SetContextWithHostname(platform::Context::Background(), "acme.example");
  const long long before = test_support::ResidentBytes(getpid());
  for (size_t i = 0; i < kPunches / kBatchSize; ++i) {
    manager.AddAttendanceRecords(ctx, "SN" + std::to_string(i % kDevices), batches[i % batches.size()]);
  }
  const long long after = test_support::ResidentBytes(getpid());
  return static_cast<double>(after - before) / kPunches;
}

// Punches per second stored by two threads, each for its own device, kPunches in all.
double PunchesPerSecond(const std::vector<Batch>& batches) {
  app::storage::Manager manager(InfoLogger());
  const auto ctx = model::SetContextWithHostname(platform::Context::Background(), "acme.example");
  constexpr int kThreads = 2;
  std::latch start(kThreads + 1);
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string sn = "SN" + std::to_string(t);
      start.arrive_and_wait();
      for (size_t i = 0; i < kPunches / kBatchSize / kThreads; ++i) {
        manager.AddAttendanceRecords(ctx, sn, batches[(i * kThreads + t) % batches.size()]);
      }
    });
  }
  start.arrive_and_wait();
  const auto began = std::chrono::steady_clock::now();
  threads.clear();  // joins
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
  return kPunches / elapsed.count();
}

}  // namespace

int main() {
  const std::vector<Batch> batches = MakeBatches(200, 42);
  std::printf("sizeof(AttendanceRecord) = %zu bytes\n", sizeof(model::AttendanceRecord));

  const double bytesPerPunch = BytesPerPunch(batches);
  malloc_trim(0);  // give the pages back, so that every run pays for fresh memory

  // Best of a few runs: on a shared machine a run may lose its cores to other work.
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    const double rate = PunchesPerSecond(batches);
    malloc_trim(0);
    std::printf("run %d: %.0f punches/s\n", run + 1, rate);
    best = std::max(best, rate);
  }

  std::printf("BENCH store_bytes_per_punch %.1f bytes\n", bytesPerPunch);
  std::printf("BENCH store_add_punches_per_s %.0f per_s\n", best);
  return 0;
}
