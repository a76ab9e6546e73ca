// Throughput of the push codec's hot paths, one core:
//   attlog_parse_mb_per_s    ParsePayload over a 50 MB body of attendance lines
//   userinfo_parse_mb_per_s  ParsePayload over a 50 MB body of USER lines (tab layout)
//   attlog_batches_mb_per_s  ParsePayloadInBatches (as the endpoint reads uploads) over the
//                            attendance body
//   junk_parse_mb_per_s      ParsePayloadInBatches over a 50 MB body of short lines in no
//                            known format (every line fails)
//   format_command_per_s     FormatCommand of a five-argument DATA UPDATE USERINFO
// Each figure is the best of five runs, timed in CPU time (user and system) of the running
// thread, so that other load on the machine does not count. Loggers are at info level with
// their output discarded, as in production where debug and trace are off.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "model/records.h"
#include "platform/log/console_writer.h"
#include "platform/log/logger.h"
#include "platform/log/outputs.h"
#include "protocol/command_format.h"
#include "protocol/dispatcher.h"
#include "protocol/package_logger.h"
#include "server/body_parser_options.h"

namespace {

// CPU time of the calling thread (user and system): the work of one core, unaffected by
// other load on the machine.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
constexpr size_t kBodyBytes = 50u * 1000u * 1000u;
// Runs per figure; the best counts, as the machine may be shared.
constexpr int kRuns = 5;

platform::log::Logger QuietLogger() {
  auto writer = std::make_shared<platform::log::ConsoleWriter>(std::make_shared<platform::log::DiscardOutput>(),
                                                               platform::log::ConsoleOptions{});
  platform::log::LoggerOptions options;
  options.level = platform::log::Level::kInfo;
  return platform::log::Logger({writer}, options);
}

// A small deterministic generator, so every run parses the same body.
struct Lcg {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t Next(uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state >> 33) % bound);
  }
};

// Punches as terminals send them: the classic seven fields, and on newer models the mask
// flag and temperatures as well.
std::string AttLogBody() {
  Lcg rng;
  std::string body;
  body.reserve(kBodyBytes + 128);
  while (body.size() < kBodyBytes) {
    fmt::format_to(std::back_inserter(body), "{}\t2024-{:02}-{:02} {:02}:{:02}:{:02}\t{}\t{}\t0\t0\t0",
                   1 + rng.Next(20000), 1 + rng.Next(12), 1 + rng.Next(28), rng.Next(24), rng.Next(60), rng.Next(60),
                   rng.Next(6), rng.Next(4) == 0 ? 15 : 1);
    if (rng.Next(3) == 0) fmt::format_to(std::back_inserter(body), "\t{}\t36.{}\t0", rng.Next(2), rng.Next(10));
    body += "\r\n";
  }
  return body;
}

std::string UserBody() {
  Lcg rng;
  std::string body;
  body.reserve(kBodyBytes + 256);
  while (body.size() < kBodyBytes) {
    const uint32_t pin = 1 + rng.Next(50000);
    fmt::format_to(std::back_inserter(body),
                   "USER PIN={}\tName=Employee {}\tPri={}\tPasswd=\tCard={}\tGrp=1\tTZ=0000000000000000\tVerify=0"
                   "\tViceCard=\tStartDatetime=0\tEndDatetime=0\n",
                   pin, pin, rng.Next(4) == 0 ? 14 : 0, rng.Next(2) == 0 ? 0 : 1000000 + rng.Next(9000000));
  }
  return body;
}

// Best throughput of a few ParsePayload runs over body with the endpoint's parser options,
// in MB/s (10^6 bytes).
double ParseMBPerSecond(const std::string& body, model::DataType expect) {
  double best = 0;
  for (int run = 0; run < kRuns; ++run) {
    const double start = ThreadSeconds();
    protocol::PayloadResult result = protocol::ParsePayload(body, server::kBodyParserOptions);
    const double seconds = ThreadSeconds() - start;
    if (result.err || result.items.empty() || result.items.front().DataType != expect) {
      std::fprintf(stderr, "unexpected parse result: %s\n", result.err.Text().c_str());
      std::exit(1);
    }
    best = std::max(best, static_cast<double>(body.size()) / 1e6 / seconds);
  }
  return best;
}

// Best throughput of a few ParsePayloadInBatches runs over body, with the endpoint's
// parser options and batch size, in MB/s; every result is counted so that the batches are
// really walked.
double BatchesMBPerSecond(const std::string& body, size_t wantItems, size_t wantErrors) {
  double best = 0;
  for (int run = 0; run < kRuns; ++run) {
    size_t items = 0, errors = 0;
    const auto count = [&](protocol::PayloadBatch& batch) {
      items += batch.items.size();
      errors += batch.errorLines;
      return true;
    };
    const double start = ThreadSeconds();
    protocol::ParsePayloadInBatches(body, server::kBodyParserOptions, server::kBodyBatchItems, count);
    const double seconds = ThreadSeconds() - start;
    if ((wantItems != 0 && items != wantItems) || errors != wantErrors) {
      std::fprintf(stderr, "unexpected batch results: %zu items, %zu errors\n", items, errors);
      std::exit(1);
    }
    best = std::max(best, static_cast<double>(body.size()) / 1e6 / seconds);
  }
  return best;
}

std::string JunkBody() {
  std::string body;
  body.reserve(kBodyBytes);
  while (body.size() + 8 <= kBodyBytes) body += "garbage\n";
  return body;
}

double FormatCommandsPerSecond() {
  model::Command cmd;
  cmd.ID = "1024";
  cmd.Type = "DATA UPDATE USERINFO";
  cmd.Args = {{"PIN", "1001"}, {"Name", "Employee 1001"}, {"Passwd", ""}, {"Card", "12345678"}, {"Pri", "0"}};
  size_t bytes = 0;
  constexpr int kCalls = 2'000'000;
  double best = 0;
  for (int run = 0; run < kRuns; ++run) {
    const double start = ThreadSeconds();
    for (int i = 0; i < kCalls; ++i) {
      auto line = protocol::FormatCommand(cmd);
      bytes += line.value().size();
    }
    const double seconds = ThreadSeconds() - start;
    best = std::max(best, kCalls / seconds);
  }
  if (bytes == 0) std::exit(1);
  return best;
}

}  // namespace

int main() {
  protocol::SetLogger(QuietLogger());
  platform::log::SetDefault(QuietLogger());

  const std::string attlogBody = AttLogBody();
  const double attlog = ParseMBPerSecond(attlogBody, model::datatype::kAttLog);
  const size_t punches = static_cast<size_t>(std::count(attlogBody.begin(), attlogBody.end(), '\n'));
  const double attlogBatches = BatchesMBPerSecond(attlogBody, punches, 0);
  const std::string junk = JunkBody();
  const double junkBatches = BatchesMBPerSecond(junk, 0, junk.size() / 8);
  const double userinfo = ParseMBPerSecond(UserBody(), model::datatype::kUserInfo);
  const double format = FormatCommandsPerSecond();

  std::printf("BENCH attlog_parse_mb_per_s %.1f MB/s\n", attlog);
  std::printf("BENCH userinfo_parse_mb_per_s %.1f MB/s\n", userinfo);
  std::printf("BENCH attlog_batches_mb_per_s %.1f MB/s\n", attlogBatches);
  std::printf("BENCH junk_parse_mb_per_s %.1f MB/s\n", junkBatches);
  std::printf("BENCH format_command_per_s %.0f ops/s\n", format);
  return 0;
}
