// Cost of a log entry: one below the logger's level (must cost a comparison and allocate
// nothing) and one info entry written as a JSON line to an output that drops it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "platform/log/json_line_writer.h"
#include "platform/log/logger.h"
#include "platform/log/outputs.h"

namespace {
std::atomic<uint64_t> gAllocations{0};
}  // namespace

// Every allocation of the program is counted, so that the benchmarks can report how many
// allocations one entry makes. (GCC takes free() inside a replaced operator delete for a
// mismatched pair once both are inlined; the pair is malloc/free throughout.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

namespace log = platform::log;

log::Logger JSONDiscardLogger(log::Level level) {
  return log::Logger({std::make_shared<log::JSONLineWriter>(std::make_shared<log::DiscardOutput>())},
                     log::LoggerOptions{level, std::string(log::kDefaultTimeLayout), 0});
}

// Runs the loop, then reports allocations per entry.
template <class Body>
void Measure(benchmark::State& state, Body body) {
  body();  // warm the per-thread buffers
  uint64_t before = gAllocations.load(std::memory_order_relaxed);
  for (auto _ : state) body();
  uint64_t after = gAllocations.load(std::memory_order_relaxed);
  state.counters["allocs_per_op"] =
      benchmark::Counter(static_cast<double>(after - before) / static_cast<double>(state.iterations()));
}

void BM_LogDisabled(benchmark::State& state) {
  log::Logger logger = JSONDiscardLogger(log::Level::kInfo);
  benchmark::DoNotOptimize(&logger);
  std::string serial = "CQZ7224460246";
  Measure(state, [&] {
    logger.Debug().Str("serial", serial).Int("count", 42).Bool("realtime", true).Msg("Attendance records added");
  });
}
BENCHMARK(BM_LogDisabled);

void BM_LogInfoJSON(benchmark::State& state) {
  log::Logger logger = JSONDiscardLogger(log::Level::kInfo);
  std::string serial = "CQZ7224460246";
  Measure(state, [&] {
    logger.Info().Str("serial", serial).Int("count", 42).Bool("realtime", true).Msg("Attendance records added");
  });
}
BENCHMARK(BM_LogInfoJSON);

// Keeps the console report and remembers each benchmark's time per iteration and counters.
class Recorder : public benchmark::ConsoleReporter {
 public:
  // No colour: the summary lines that follow must start at the beginning of a line.
  Recorder() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      Result& res = results[r.run_name.function_name];
      // CPU time: on a shared machine wall time also counts the time the thread waited to
      // run. The default time unit is nanoseconds.
      res.ns = r.GetAdjustedCPUTime();
      auto it = r.counters.find("allocs_per_op");
      if (it != r.counters.end()) res.allocs = it->second.value;
    }
  }
  struct Result {
    double ns = -1;
    double allocs = -1;
  };
  std::map<std::string, Result> results;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  benchmark::Shutdown();
  const auto& r = recorder.results;
  auto get = [&](const char* name) { return r.count(name) ? r.at(name) : Recorder::Result{}; };
  std::printf("BENCH log_disabled_ns %.2f ns\n", get("BM_LogDisabled").ns);
  std::printf("BENCH log_disabled_allocs %.2f allocs\n", get("BM_LogDisabled").allocs);
  std::printf("BENCH log_info_json_ns %.2f ns\n", get("BM_LogInfoJSON").ns);
  std::printf("BENCH log_info_json_allocs %.2f allocs\n", get("BM_LogInfoJSON").allocs);
  return 0;
}
