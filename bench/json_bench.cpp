// Writing punches as JSON: 1,000,000 attendance records as one JSON array, single thread.
// The headline figure streams the document in 64 KiB chunks handed to a sink, the way a
// large listing is sent; the second writes it whole into a fresh string (growth and page
// faults included). Prints the throughputs as BENCH lines at the end, each beside a memcpy of
// the document's size measured in the same rounds (json_memcpy_mb_per_s) and its ratio to it
// (json_memcpy_ratio, json_whole_memcpy_ratio): absolute figures on a shared machine move
// severalfold between runs, the ratio holds still.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/json.h"
#include "same_run.h"

namespace {

constexpr size_t kRecords = 1000000;
constexpr size_t kChunk = 64 * 1024;

std::vector<model::AttendanceRecord> MakeRecords() {
  std::mt19937_64 rng(42);
  std::vector<model::AttendanceRecord> records(kRecords);
  const int64_t now = 1767225600;  // 2026-01-01T00:00:00Z
  for (size_t i = 0; i < kRecords; ++i) {
    model::AttendanceRecord& r = records[i];
    r.PIN = std::to_string(1 + rng() % 20000);
    const int64_t sec = now - static_cast<int64_t>(rng() % (90 * 86400));
    const int64_t nsec = (i % 3 == 0) ? static_cast<int64_t>(rng() % 1000) * 1000000 : 0;
    r.DateTime = platform::Time::FromUnix(sec, nsec);
    r.Status = static_cast<int64_t>(rng() % 6);
    r.Verify = (i % 4 == 0) ? 15 : 1;
    r.Workcode = (i % 10 == 0) ? static_cast<int64_t>(rng() % 20) : 0;
    r.MaskFlag = i % 7 == 0;
    if (i % 5 == 0) {
      r.Temperature = 35.5 + static_cast<double>(rng() % 30) / 10;
      r.ConvTemperature = r.Temperature * 9 / 5 + 32;
    }
  }
  return records;
}

const std::vector<model::AttendanceRecord>& Records() {
  static const std::vector<model::AttendanceRecord> records = MakeRecords();
  return records;
}

// One document into a fresh string.
std::string WholeDocument() {
  std::string out;
  model::JSONWriter w(out);
  model::WriteJSON(w, Records());
  return out;
}

// One document into a fresh string; returns its size.
size_t WriteWhole() { return WholeDocument().size(); }

// One document in chunks through buf; returns the number of bytes handed to the sink.
size_t WriteChunked(std::string& buf) {
  buf.clear();
  size_t total = 0;
  model::JSONWriter w(buf);
  w.SetFlush(kChunk, [&total](std::string& chunk) {
    total += chunk.size();
    benchmark::DoNotOptimize(chunk.data());
    return platform::Error();
  });
  model::WriteJSON(w, Records());
  (void)w.Finish();
  return total;
}

void BM_AttendanceWhole(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) bytes += WriteWhole();
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_AttendanceWhole)->Unit(benchmark::kMillisecond);

void BM_AttendanceChunked(benchmark::State& state) {
  std::string buf;
  size_t bytes = 0;
  for (auto _ : state) bytes += WriteChunked(buf);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_AttendanceChunked)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Records();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::string buf;
  const size_t size = WriteChunked(buf);
  std::printf("document: %zu records, %zu bytes (%.1f bytes/record)\n", kRecords, size,
              static_cast<double>(size) / kRecords);
  // The reference: the document's bytes copied from one buffer into another, both already
  // touched, as the least any writer producing them can cost.
  const std::string source = WholeDocument();
  std::string copy(source.size(), '\0');
  const auto copyOnce = [&] {
    std::memcpy(copy.data(), source.data(), source.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    return static_cast<double>(source.size());
  };
  const auto [chunked, whole, memcpyRate] = bench::BestOfInterleaved<3>(
      5, {[&buf] { return static_cast<double>(WriteChunked(buf)); }, [] { return static_cast<double>(WriteWhole()); },
          copyOnce});
  std::printf("BENCH json_attendance_mb_per_s %.1f MB/s\n", chunked / 1e6);
  std::printf("BENCH json_attendance_whole_mb_per_s %.1f MB/s\n", whole / 1e6);
  std::printf("BENCH json_memcpy_mb_per_s %.1f MB/s\n", memcpyRate / 1e6);
  std::printf("BENCH json_memcpy_ratio %.3f ratio\n", chunked / memcpyRate);
  std::printf("BENCH json_whole_memcpy_ratio %.3f ratio\n", whole / memcpyRate);
  return 0;
}
