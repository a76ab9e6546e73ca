/*
 * Puts load on loggers from several threads and checks that entries are neither lost nor mixed.
 * The first test sends them through one logger to three writers at once: memory, console text and
 * a rotating file. The second replaces the process-wide default logger while other threads use it.
 * In both, the threads are joined before results are read.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/capture_writer.h"
#include "platform/log/console_writer.h"
#include "platform/log/json_line_writer.h"
#include "platform/log/logger.h"
#include "platform/log/outputs.h"
#include "platform/log/rotating_file.h"
#include "support/temp_dir.h"

namespace platform::log {
namespace {

constexpr int kThreads = 8;
// 8 threads times 300 rounds give 2400 rounds. Each writes one info and one debug entry, so the
// console and the file end up with 4800 lines.
constexpr int kEvents = 300;

TEST(LoggerConcurrency, ManyThreadsThroughOneLoggerKeepEveryEntryWhole) {
  test_support::TempDir dir;
  auto capture = std::make_shared<CaptureWriter>();
  auto console = std::make_shared<MemoryOutput>();
  RotatingFileOptions fileOpts;
  fileOpts.path = dir.Join("app.log");
  fileOpts.maxSizeBytes = 4096;  // rotations happen under load (always into the same file)
  auto file = std::make_shared<RotatingFileOutput>(fileOpts);
  // The debug level lets both entries through and drops the trace one. Caller depth 1 adds the
  // thread number and source position that the patterns below demand.
  Logger logger({capture, std::make_shared<ConsoleWriter>(console, ConsoleOptions{false, true, true}),
                 std::make_shared<JSONLineWriter>(file)},
                LoggerOptions{Level::kDebug, std::string(kDefaultTimeLayout), 1});

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&logger, t] {
      Logger copy = logger;  // copies are shared views of the same writers
      for (int i = 0; i < kEvents; ++i) {
        // This entry is begun first but written last in its round. Its fields must survive the two
        // entries that are started and ended in between.
        Event outer = copy.Info();
        outer.Int("t", t).Int("i", i);
        copy.Trace().Int("t", t).Msg("below the level");
        copy.Debug().Str("nested", "yes").Msg("inner");  // an entry while another is open
        outer.Str("text", "with \"quotes\"").Msg("entry");
      }
    });
  }
  for (auto& th : threads) th.join();

  // Every entry arrived once, whole, and each thread's entries in the order written.
  auto entries = capture->WithMessage("entry");
  ASSERT_EQ(entries.size(), static_cast<size_t>(kThreads * kEvents));
  std::map<std::string, int> next;
  for (const auto& e : entries) {
    ASSERT_EQ(e.fields.size(), 3u);
    std::string t = *e.Field("t");
    // A thread's counter starts at 0 when its number is first seen, so i has to run 0, 1, 2 and so
    // on within one thread, while the threads may interleave freely.
    EXPECT_EQ(*e.Field("i"), std::to_string(next[t]++));
    EXPECT_EQ(*e.Field("text"), "with \"quotes\"");
  }
  EXPECT_EQ(capture->Count("inner"), static_cast<size_t>(kThreads * kEvents));
  EXPECT_EQ(capture->Count("below the level"), 0u);

  // The pattern ends with a line break because Lines keeps it, and it must match the whole line,
  // so two entries run together would fail.
  const std::regex consoleLine(
      R"re([0-9-]{10} [0-9:]{8} (INF|DBG) [0-9]+ log/logger_concurrency_test\.cpp:[0-9]+ > )re"
      R"re((t=[0-9]+ i=[0-9]+ text="with \\"quotes\\"" entry|nested="yes" inner)\n)re");
  std::vector<std::string> lines = console->Lines();
  ASSERT_EQ(lines.size(), static_cast<size_t>(2 * kThreads * kEvents));
  for (const auto& l : lines) ASSERT_TRUE(std::regex_match(l, consoleLine)) << l;

  std::ifstream in(file->CurrentFile());
  std::string line;
  size_t count = 0;
  // The raw string needs its own delimiter, since the pattern contains a parenthesis followed by a
  // quote, which would end a plain one. There is no line break at the end because getline removes
  // it.
  const std::regex jsonLine(R"re(\{"time":"[^"]+","level":"(info|debug)","caller":"[^"]+","callerfunc":"[^"]*",)re"
                            R"re("thread":[0-9]+,.*"message":"(entry|inner)"\})re");
  while (std::getline(in, line)) {
    ++count;
    ASSERT_TRUE(std::regex_match(line, jsonLine)) << line;
  }
  EXPECT_EQ(count, static_cast<size_t>(2 * kThreads * kEvents));
}

TEST(LoggerConcurrency, DefaultLoggerCanBeReplacedWhileInUse) {
  // The default logger is shared by the whole process, so it is kept here and put back before the
  // counts are checked.
  Logger original = Default();
  auto [capture1Logger, capture1] = NewCaptureLogger();
  auto [capture2Logger, capture2] = NewCaptureLogger();
  // This has to happen before the threads start, or their first entries would go to the original
  // logger and be missing from the sum.
  SetDefault(capture1Logger);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      // Default is asked again for each entry, so a running thread picks up the replacement.
      for (int i = 0; i < 200; ++i) Default().Info().Int("i", i).Msg("x");
    });
  }
  threads.emplace_back([&] { SetDefault(capture2Logger); });
  for (auto& th : threads) th.join();
  SetDefault(original);
  // When the swap happens is left to chance, so only the sum is certain: 4 threads times 200
  // entries make 800.
  EXPECT_EQ(capture1->Count("x") + capture2->Count("x"), 800u);
}

}  // namespace
}  // namespace platform::log
