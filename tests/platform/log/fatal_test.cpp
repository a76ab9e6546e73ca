// Fatal entries end the process; these tests run the logging call in a child process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/log/console_writer.h"
#include "platform/log/json_line_writer.h"
#include "platform/log/logger.h"
#include "platform/log/outputs.h"
#include "platform/log/rotating_file.h"
#include "support/temp_dir.h"
#include "support/files.h"

namespace platform::log {
namespace {

class FatalTest : public testing::Test {
 protected:
  // Other tests in this program start threads (the deadline timer); re-executing the
  // program for the child is the safe form of death test then.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  static Logger StderrConsole(Level level) {
    return Logger({std::make_shared<ConsoleWriter>(StderrOutput(), ConsoleOptions{false, false, true})},
                  LoggerOptions{level, "T", 0});
  }
};

TEST_F(FatalTest, FatalWritesAndEndsTheProcessWithStatus255) {
  EXPECT_EXIT(StderrConsole(Level::kInfo).Fatal().Str("k", "v").Msg("cannot start"), testing::ExitedWithCode(255),
              "T FTL > k=v cannot start");
}

// Runs fn in a forked child and returns the child's exit status (-1 when it did not exit).
template <class Fn>
int ExitStatusOf(Fn fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    fn();
    std::_Exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(FatalTest, FatalLineReachesTheFileBeforeTheProcessEnds) {
  test_support::TempDir dir;
  RotatingFileOptions o;
  o.path = dir.Join("app.log");
  o.stampLayout = "day";
  int status = ExitStatusOf([&] {
    Logger logger({std::make_shared<JSONLineWriter>(std::make_shared<RotatingFileOutput>(o))},
                  LoggerOptions{Level::kInfo, "T", 0});
    logger.Info().Msg("before");
    logger.Fatal().Msg("the end");
  });
  EXPECT_EQ(status, 255);
  EXPECT_EQ(test_support::ReadFile(dir.Join("app.day.log")),
            "{\"time\":\"T\",\"level\":\"info\",\"message\":\"before\"}\n"
            "{\"time\":\"T\",\"level\":\"fatal\",\"message\":\"the end\"}\n");
}

TEST_F(FatalTest, FatalBelowTheLevelNeitherWritesNorEnds) {
  auto out = std::make_shared<MemoryOutput>();
  for (Level level : {Level::kPanic, Level::kDisabled}) {
    Logger logger({std::make_shared<ConsoleWriter>(out, ConsoleOptions{false, false, true})},
                  LoggerOptions{level, "T", 0});
    logger.Fatal().Msg("ignored");
  }
  EXPECT_EQ(out->Text(), "");  // and we are still running
}

TEST_F(FatalTest, DefaultLoggerWritesJSONLinesWithMillisecondsOnStderr) {
  EXPECT_EXIT(
      {
        Default().Debug().Str("k", "v").Msg("hello");
        Default().Trace().Msg("not at debug level");
        std::_Exit(0);
      },
      testing::ExitedWithCode(0),
      "^\\{\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}(Z|[-+][0-9]{2}:[0-9]{2})\","
      "\"level\":\"debug\",\"k\":\"v\",\"message\":\"hello\"\\}\n$");
}

}  // namespace
}  // namespace platform::log
