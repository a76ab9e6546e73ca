// Throughput of the push codec's hot paths, one core:
//   attlog_parse_mb_per_s       a 50 MB body of attendance lines read as the endpoint reads
//                               an upload: ParsePayloadInBatches with the endpoint's parser
//                               options (its logger passed along) and batch size
//   attlog_whole_body_mb_per_s  ParsePayload over the same body, its records all kept at once
//   userinfo_parse_mb_per_s     ParsePayload over a 50 MB body of USER lines (tab layout)
//   junk_parse_mb_per_s         ParsePayloadInBatches over a 50 MB body of short lines in no
//                               known format (every line fails)
//   format_command_per_s        FormatCommand of a five-argument DATA UPDATE USERINFO
// Beside each parser figure, a plain scan of the same body for line feeds and tabs (memchr)
// is measured in the same rounds (<body>_scan_mb_per_s) and the parser's share of it printed
// as <figure>_scan_ratio: absolute figures on a shared machine move severalfold between runs,
// the ratio holds still. Each figure is the best of five rounds, timed in CPU time (user and
// system) of the running thread. Loggers are at info level with their output discarded, as
// in production where debug and trace are off.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "model/records.h"
#include "platform/log/console_writer.h"
#include "platform/log/logger.h"
#include "platform/log/outputs.h"
#include "protocol/command_format.h"
#include "protocol/dispatcher.h"
#include "protocol/package_logger.h"
#include "same_run.h"
#include "server/body_parser_options.h"

namespace {

constexpr size_t kBodyBytes = 50u * 1000u * 1000u;
// Rounds per figure; the best counts, as the machine may be shared.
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

// One ParsePayload over body with the endpoint's parser options; returns the bytes parsed.
bench::Work ParseWork(const std::string& body, model::DataType expect) {
  return [&body, expect] {
    protocol::PayloadResult result = protocol::ParsePayload(body, server::kBodyParserOptions);
    if (result.err || result.items.empty() || result.items.front().DataType != expect) {
      std::fprintf(stderr, "unexpected parse result: %s\n", result.err.Text().c_str());
      std::exit(1);
    }
    return static_cast<double>(body.size());
  };
}

// One ParsePayloadInBatches over body with the parser options and batch size of the
// endpoint's data upload, logging to logger as the endpoint logs to its own; every result
// is counted so that the batches are really walked. Returns the bytes parsed.
bench::Work BatchesWork(const std::string& body, const platform::log::Logger& logger, size_t wantItems,
                        size_t wantErrors) {
  return [&body, &logger, wantItems, wantErrors] {
    size_t items = 0, errors = 0;
    const auto count = [&](protocol::PayloadBatch& batch) {
      items += batch.items.size();
      errors += batch.errorLines;
      return true;
    };
    protocol::ParsePayloadInBatches(body, server::BodyParserOptions(logger), server::kBodyBatchItems, count);
    if ((wantItems != 0 && items != wantItems) || errors != wantErrors) {
      std::fprintf(stderr, "unexpected batch results: %zu items, %zu errors\n", items, errors);
      std::exit(1);
    }
    return static_cast<double>(body.size());
  };
}

size_t CountLines(const std::string& body) {
  return static_cast<size_t>(std::count(body.begin(), body.end(), '\n'));
}

// The reference: one plain scan of body for line feeds and tabs, its counts checked so that
// it is really done; returns the bytes scanned.
bench::Work ScanWork(const std::string& body) {
  const size_t wantLines = CountLines(body);
  const auto wantTabs = static_cast<size_t>(std::count(body.begin(), body.end(), '\t'));
  return [&body, wantLines, wantTabs] {
    const bench::ScanCounts counts = bench::ScanLinesAndTabs(body);
    if (counts.lines != wantLines || counts.tabs != wantTabs) {
      std::fprintf(stderr, "unexpected scan: %zu lines, %zu tabs\n", counts.lines, counts.tabs);
      std::exit(1);
    }
    return static_cast<double>(body.size());
  };
}

void PrintMBPerSecond(const char* name, double bytesPerSecond) {
  std::printf("BENCH %s %.1f MB/s\n", name, bytesPerSecond / 1e6);
}

void PrintRatio(const char* name, double ratio) { std::printf("BENCH %s %.3f ratio\n", name, ratio); }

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
  const auto [best] = bench::BestOfInterleaved<1>(kRuns, {[&] {
    for (int i = 0; i < kCalls; ++i) {
      auto line = protocol::FormatCommand(cmd);
      bytes += line.value().size();
    }
    return static_cast<double>(kCalls);
  }});
  if (bytes == 0) std::exit(1);
  return best;
}

}  // namespace

int main() {
  protocol::SetLogger(QuietLogger());
  platform::log::SetDefault(QuietLogger());
  const platform::log::Logger endpointLogger = QuietLogger();

  const std::string attlogBody = AttLogBody();
  const size_t punches = CountLines(attlogBody);
  const auto [attlog, attlogWholeBody, attlogScan] = bench::BestOfInterleaved<3>(
      kRuns, {BatchesWork(attlogBody, endpointLogger, punches, 0), ParseWork(attlogBody, model::datatype::kAttLog),
              ScanWork(attlogBody)});

  const std::string junk = JunkBody();
  const auto [junkBatches, junkScan] = bench::BestOfInterleaved<2>(
      kRuns, {BatchesWork(junk, endpointLogger, 0, junk.size() / 8), ScanWork(junk)});

  const std::string userBody = UserBody();
  const auto [userinfo, userinfoScan] = bench::BestOfInterleaved<2>(
      kRuns, {ParseWork(userBody, model::datatype::kUserInfo), ScanWork(userBody)});
  const double format = FormatCommandsPerSecond();

  PrintMBPerSecond("attlog_parse_mb_per_s", attlog);
  PrintMBPerSecond("attlog_scan_mb_per_s", attlogScan);
  PrintRatio("attlog_parse_scan_ratio", attlog / attlogScan);
  PrintMBPerSecond("attlog_whole_body_mb_per_s", attlogWholeBody);
  PrintRatio("attlog_whole_body_scan_ratio", attlogWholeBody / attlogScan);
  PrintMBPerSecond("userinfo_parse_mb_per_s", userinfo);
  PrintMBPerSecond("userinfo_scan_mb_per_s", userinfoScan);
  PrintRatio("userinfo_parse_scan_ratio", userinfo / userinfoScan);
  PrintMBPerSecond("junk_parse_mb_per_s", junkBatches);
  PrintMBPerSecond("junk_scan_mb_per_s", junkScan);
  PrintRatio("junk_parse_scan_ratio", junkBatches / junkScan);
  std::printf("BENCH format_command_per_s %.0f ops/s\n", format);
  return 0;
}
