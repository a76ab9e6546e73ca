// The tenant store's punch table: resident memory per stored punch, the rate at which
// two request threads store punches for different devices of one tenant, and the rate at
// which punches already stored are recognised in resent uploads. Punches go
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
constexpr int64_t kSpan = 90 * 86400;  // the punches' times lie within this many seconds

// Distinct batches cycled through, so that the stored punches vary like real ones.
std::vector<Batch> MakeBatches(size_t count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  const int64_t base = 1767225600;  // 2026-01-01T00:00:00Z
  std::vector<Batch> batches(count);
  for (Batch& batch : batches) {
    batch.resize(kBatchSize);
    for (model::AttendanceRecord& r : batch) {
      r.PIN = std::to_string(1 + rng() % 20000);
      r.DateTime = platform::Time::FromUnix(base + static_cast<int64_t>(rng() % kSpan));
      r.Status = static_cast<int64_t>(rng() % 6);
      r.Verify = 1;
    }
  }
  return batches;
}

// The batch for upload i: batch i % count, its times moved on by kSpan each round through
// the batches after the first, so that no punch repeats (the store drops a repeated one).
const Batch& ForUpload(std::vector<Batch>& batches, size_t i) {
  Batch& batch = batches[i % batches.size()];
  if (i >= batches.size()) {
    for (model::AttendanceRecord& r : batch) r.DateTime.sec += kSpan;
  }
  return batch;
}

platform::log::Logger InfoLogger() { return platform::log::NewConsoleLogger(platform::log::Level::kInfo, false); }

double BytesPerPunch(std::vector<Batch> batches) {
  app::storage::Manager manager(InfoLogger());
  const auto ctx = model::SetContextWithHostname(platform::Context::Background(), "acme.example");
  const long long before = test_support::ResidentBytes(getpid());
  for (size_t i = 0; i < kPunches / kBatchSize; ++i) {
    manager.AddAttendanceRecords(ctx, "SN" + std::to_string(i % kDevices), ForUpload(batches, i));
  }
  const long long after = test_support::ResidentBytes(getpid());
  return static_cast<double>(after - before) / kPunches;
}

// Punches per second stored by two threads, each for its own device, kPunches in all.
double PunchesPerSecond(std::vector<Batch> batches) {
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
        // Each thread walks its own half of the batches.
        manager.AddAttendanceRecords(ctx, sn, ForUpload(batches, i * kThreads + t));
      }
    });
  }
  start.arrive_and_wait();
  const auto began = std::chrono::steady_clock::now();
  threads.clear();  // joins
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
  return kPunches / elapsed.count();
}

// Punches per second of uploads that are resent whole (every punch already stored), to
// one device holding kResentPunches: the cost of finding each one in the device's index.
double ResentPunchesPerSecond(std::vector<Batch> batches) {
  constexpr size_t kResentPunches = 1000000;
  app::storage::Manager manager(InfoLogger());
  const auto ctx = model::SetContextWithHostname(platform::Context::Background(), "acme.example");
  std::vector<Batch> sent;
  sent.reserve(kResentPunches / kBatchSize);
  for (size_t i = 0; i < kResentPunches / kBatchSize; ++i) {
    sent.push_back(ForUpload(batches, i));
    manager.AddAttendanceRecords(ctx, "SN0", sent.back());
  }
  std::shuffle(sent.begin(), sent.end(), std::mt19937_64(7));
  const auto began = std::chrono::steady_clock::now();
  size_t fresh = 0;
  for (const Batch& batch : sent) fresh += manager.AddAttendanceRecords(ctx, "SN0", batch).fresh.size();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - began;
  if (fresh != 0) std::printf("resent uploads stored %zu punches\n", fresh);
  return kResentPunches / elapsed.count();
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

  double bestResent = 0;
  for (int run = 0; run < 3; ++run) {
    bestResent = std::max(bestResent, ResentPunchesPerSecond(batches));
    malloc_trim(0);
  }

  std::printf("BENCH store_bytes_per_punch %.1f bytes\n", bytesPerPunch);
  std::printf("BENCH store_add_punches_per_s %.0f per_s\n", best);
  std::printf("BENCH store_resent_punches_per_s %.0f per_s\n", bestResent);
  return 0;
}
