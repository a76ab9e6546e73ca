// The codec keeps no state between calls: many threads parse and format at once (and the
// codec's logger may be replaced meanwhile) with the same results as one thread alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/log/capture_writer.h"
#include "protocol/command_format.h"
#include "protocol/dispatcher.h"
#include "protocol/package_logger.h"

namespace protocol {
namespace {

TEST(CodecConcurrency, ParallelParsesAndFormatsAgree) {
  std::string body;
  for (int i = 0; i < 300; ++i) {
    body += std::to_string(i) + "\t2024-01-05 08:30:00\t0\t1\n";
    body += "USER PIN=" + std::to_string(i) + "\tName=N\n";
    if (i % 50 == 0) body += "garbage\n";
  }
  ParserOptions options;
  options.TrimPrefix = options.SkipEmptyLines = options.ContinueOnError = true;
  model::Command cmd;
  cmd.ID = "1";
  cmd.Type = "DATA UPDATE USERINFO";
  cmd.Args = {{"PIN", "7"}, {"Name", "Ann"}};

  const platform::log::Logger saved = PackageLogger();
  std::vector<std::jthread> threads;
  std::vector<size_t> counts(4);
  for (size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        PayloadResult r = ParsePayload(body, options);
        counts[t] += r.items.size();
        auto line = FormatCommand(cmd);
        EXPECT_EQ(line.value(), "C:1:DATA UPDATE USERINFO Name=Ann\tPIN=7");
      }
    });
  }
  threads.emplace_back([] {
    for (int i = 0; i < 20; ++i) SetLogger(platform::log::NewCaptureLogger(platform::log::Level::kWarn).first);
  });
  threads.clear();
  SetLogger(saved);
  for (size_t count : counts) EXPECT_EQ(count, 20u * 606u);
}

}  // namespace
}  // namespace protocol
