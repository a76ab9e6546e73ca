#include "app/cmd/logger_setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "platform/log/capture_writer.h"
#include "platform/log/outputs.h"
#include "support/temp_dir.h"
#include "support/files.h"

namespace app::cmd {
namespace {

namespace fs = std::filesystem;
namespace log = platform::log;
using config::LoggingConfig;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr const char* kFallbackWarning = "No logger outputs configured or enabled, defaulting to basic console output.";

// Captures the process-wide default logger and fixes the colour environment.
class LoggerSetupTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = log::Default();
    auto [logger, capture] = log::NewCaptureLogger();
    defaultCapture_ = capture;
    log::SetDefault(logger);
    if (const char* v = std::getenv("NO_COLOR")) noColor_ = v;
    if (const char* v = std::getenv("TERM")) term_ = v;
    ::unsetenv("NO_COLOR");
    ::setenv("TERM", "xterm", 1);
  }
  void TearDown() override {
    log::SetDefault(saved_);
    Restore("NO_COLOR", noColor_);
    Restore("TERM", term_);
  }

  log::Logger Make(const LoggingConfig& cfg) { return initializeConfiguredLogger(cfg, console_); }
  bool Warned() const { return defaultCapture_->Has(log::Level::kWarn, kFallbackWarning); }

  std::shared_ptr<log::MemoryOutput> console_ = std::make_shared<log::MemoryOutput>();
  std::shared_ptr<log::CaptureWriter> defaultCapture_;

 private:
  static void Restore(const char* name, const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name, v->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  log::Logger saved_;
  std::optional<std::string> noColor_, term_;
};

TEST_F(LoggerSetupTest, DefaultConfigurationWritesColouredConsoleLinesAtInfo) {
  log::Logger logger = Make(LoggingConfig{});
  logger.Debug().Msg("not at info");
  logger.Info().Str("serial", "ABC").Int("count", 3).Msg("Attendance records added");

  ASSERT_EQ(console_->Lines().size(), 1u);
  const std::regex want(
      "\x1b\\[90m[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\x1b\\[0m \x1b\\[32mINF\x1b\\[0m \x1b\\[36m>\x1b\\[0m"
      " \x1b\\[36mserial=\x1b\\[0m\x1b\\[90mABC\x1b\\[0m \x1b\\[36mcount=\x1b\\[0m\x1b\\[90m3\x1b\\[0m"
      " Attendance records added\n");
  EXPECT_TRUE(std::regex_match(console_->Lines()[0], want)) << console_->Lines()[0];
  EXPECT_FALSE(Warned());
}

TEST_F(LoggerSetupTest, ConsoleSettingsAreApplied) {
  LoggingConfig cfg;
  cfg.TimeFormat = "T";
  cfg.Console.ColorOutput = false;
  cfg.Console.QuoteString = true;
  cfg.Console.EndWithMessage = false;
  cfg.Console.TimestampFormat = "%H";  // not consulted
  log::Logger logger = Make(cfg);
  logger.Warn().Str("name", "A B").Int("n", 1).Msg("hello");
  EXPECT_THAT(console_->Lines(), ElementsAre("T WRN > hello name=\"A B\" n=1\n"));
}

struct FallbackCase {
  const char* name;
  std::vector<std::string> outputs;
  bool consoleEnabled;
  bool fileEnabled;
  const char* filePath;
};

class LoggerSetupFallback : public LoggerSetupTest, public testing::WithParamInterface<FallbackCase> {};

TEST_P(LoggerSetupFallback, UsesABasicConsoleWriterAndWarns) {
  const FallbackCase& c = GetParam();
  test_support::TempDir dir;
  LoggingConfig cfg;
  cfg.TimeFormat = "T";
  cfg.Outputs = c.outputs;
  cfg.Console.Enabled = c.consoleEnabled;
  cfg.Console.ColorOutput = false;     // the fallback writer has colour on
  cfg.Console.EndWithMessage = false;  // and the message at the end
  cfg.File.Enabled = c.fileEnabled;
  cfg.File.Path = c.filePath[0] != '\0' ? dir.Join(c.filePath) : "";

  log::Logger logger = Make(cfg);
  logger.Info().Str("k", "v").Msg("m");

  EXPECT_THAT(console_->Lines(), ElementsAre("\x1b[90mT\x1b[0m \x1b[32mINF\x1b[0m \x1b[36m>\x1b[0m "
                                             "\x1b[36mk=\x1b[0m\x1b[90mv\x1b[0m m\n"));
  EXPECT_TRUE(Warned());
  EXPECT_EQ(defaultCapture_->Count(kFallbackWarning), 1u);
  EXPECT_TRUE(fs::is_empty(dir.path()));  // no file written
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoggerSetupFallback,
    testing::Values(FallbackCase{"FileListedButDisabled", {"file"}, true, false, "app.log"},
                    FallbackCase{"ConsoleWithCapitalC", {"Console"}, true, false, "app.log"},
                    FallbackCase{"FileWithCapitalF", {"File"}, true, true, "app.log"},
                    FallbackCase{"ConsoleListedButDisabled", {"console"}, false, false, "app.log"},
                    FallbackCase{"FileWithoutPath", {"file"}, true, true, ""},
                    FallbackCase{"NoOutputs", {}, true, true, "app.log"},
                    FallbackCase{"UnknownOutput", {"syslog", " console"}, true, true, "app.log"}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST_F(LoggerSetupTest, LevelNames) {
  LoggingConfig cfg;
  cfg.Level = "WARNING";
  EXPECT_EQ(Make(cfg).level(), log::Level::kWarn);
  cfg.Level = "DBG";
  EXPECT_EQ(Make(cfg).level(), log::Level::kDebug);
  cfg.Level = "info";
  EXPECT_EQ(Make(cfg).level(), log::Level::kInfo);
}

TEST_F(LoggerSetupTest, UnknownLevelSilencesTheLoggerAndFatalNoLongerEnds) {
  for (const char* level : {"verbose", ""}) {
    LoggingConfig cfg;
    cfg.Level = level;
    log::Logger logger = Make(cfg);
    EXPECT_EQ(logger.level(), log::Level::kDisabled);
    logger.Error().Msg("x");
    logger.Fatal().Msg("still running");
  }
  EXPECT_TRUE(console_->Lines().empty());
}

TEST_F(LoggerSetupTest, CallerZeroShowsNoCaller) {
  LoggingConfig cfg;
  cfg.TimeFormat = "T";
  cfg.Console.ColorOutput = false;
  Make(cfg).Info().Msg("m");
  EXPECT_THAT(console_->Lines(), ElementsAre("T INF > m\n"));
}

TEST_F(LoggerSetupTest, CallerOneShowsThreadNumberAndFileLine) {
  LoggingConfig cfg;
  cfg.TimeFormat = "T";
  cfg.Caller = 1;
  cfg.Console.ColorOutput = false;
  log::Logger logger = Make(cfg);
  const int line = __LINE__ + 1;
  logger.Info().Msg("m");
  EXPECT_THAT(console_->Lines(), ElementsAre("T INF " + std::to_string(::syscall(SYS_gettid)) +
                                             " cmd/logger_setup_test.cpp:" + std::to_string(line) + " > m\n"));
}

using test_support::ReadFile;

class LoggerSetupFile : public LoggerSetupTest {
 protected:
  void SetUp() override {
    LoggerSetupTest::SetUp();
    oldMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(oldMask_);
    LoggerSetupTest::TearDown();
  }

  LoggingConfig FileConfig() {
    LoggingConfig cfg;
    cfg.TimeFormat = "T";
    cfg.Outputs = {"file"};
    cfg.File.Enabled = true;
    cfg.File.Path = dir_.Join("logs/app.log");
    cfg.File.EnsureFolder = true;
    cfg.File.TimeFormat = "stamp";
    return cfg;
  }

  test_support::TempDir dir_;
  mode_t oldMask_ = 0;
};

TEST_F(LoggerSetupFile, FileWriterGetsStructuredLinesWithTheFileSettings) {
  LoggingConfig cfg = FileConfig();
  cfg.File.FileMode = 0600;
  cfg.Caller = 1;
  log::Logger logger = Make(cfg);
  const int line = __LINE__ + 1;
  logger.Info().Str("serial", "ABC").Msg("m");

  const fs::path file = dir_.Join("logs/app.stamp.log");
  std::string text = ReadFile(file);
  EXPECT_THAT(text, testing::StartsWith("{\"time\":\"T\",\"level\":\"info\",\"caller\":\"cmd/logger_setup_test.cpp:" +
                                        std::to_string(line) + "\",\"callerfunc\":"));
  EXPECT_THAT(text, testing::EndsWith(",\"serial\":\"ABC\",\"message\":\"m\"}\n"));
  EXPECT_TRUE(fs::is_symlink(dir_.Join("logs/app.log")));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir_.Join("logs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_TRUE(console_->Lines().empty());
  EXPECT_FALSE(Warned());
}

TEST_F(LoggerSetupFile, FileNameStampFollowsTheLayoutInUTCOrLocalTime) {
  LoggingConfig cfg = FileConfig();
  cfg.File.TimeFormat = "%Y-%m-%d";
  Make(cfg).Info().Msg("utc");
  cfg.File.Path = dir_.Join("logs/local.log");
  cfg.File.LocalTime = true;
  Make(cfg).Info().Msg("local");
  platform::Time now = platform::Time::Now();
  // Both names carry a date; they can only differ by the day when UTC and local differ.
  std::string utcName = "app." + platform::FormatLayout(now.UTC(), "%Y-%m-%d") + ".log";
  std::string localName = "local." + platform::FormatLayout(now.Local(), "%Y-%m-%d") + ".log";
  EXPECT_TRUE(fs::exists(dir_.path() / "logs" / utcName)) << utcName;
  EXPECT_TRUE(fs::exists(dir_.path() / "logs" / localName)) << localName;
}

TEST_F(LoggerSetupFile, WithoutEnsureFolderAMissingFolderIsNotCreated) {
  LoggingConfig cfg = FileConfig();
  cfg.File.EnsureFolder = false;
  Make(cfg).Info().Msg("lost");
  EXPECT_FALSE(fs::exists(dir_.Join("logs")));
}

TEST_F(LoggerSetupFile, MaxSizeIsCountedInMebibytes) {
  LoggingConfig cfg = FileConfig();
  cfg.File.MaxSize = 1;
  cfg.File.MaxBackups = 1;
  fs::create_directories(dir_.Join("logs"));
  for (const char* old : {"logs/app.a.log", "logs/app.b.log", "logs/app.c.log"}) std::ofstream(dir_.Join(old)) << "old\n";
  log::Logger logger = Make(cfg);
  const fs::path file = dir_.Join("logs/app.stamp.log");
  const std::string filler(1000, 'x');

  // Past a million bytes but under 1 MiB: nothing is rotated or trimmed yet.
  while (!fs::exists(file) || fs::file_size(file) < 1000000) logger.Info().Str("f", filler).Msg("m");
  EXPECT_LT(fs::file_size(file), 1048576u);
  EXPECT_TRUE(fs::exists(dir_.Join("logs/app.a.log")));

  // Past 1 MiB: the same stamp reopens the same file and the old files beyond one are gone.
  while (fs::file_size(file) <= 1048576) logger.Info().Str("f", filler).Msg("m");
  int oldLeft = 0;
  for (const char* old : {"logs/app.a.log", "logs/app.b.log", "logs/app.c.log"}) oldLeft += fs::exists(dir_.Join(old));
  EXPECT_EQ(oldLeft, 1);
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(LoggerSetupFile, ConsoleAndFileTogether) {
  LoggingConfig cfg = FileConfig();
  cfg.Outputs = {"file", "console"};
  cfg.Console.ColorOutput = false;
  log::Logger logger = Make(cfg);
  logger.Info().Int("n", 1).Msg("both");
  EXPECT_THAT(console_->Lines(), ElementsAre("T INF > n=1 both\n"));
  EXPECT_EQ(ReadFile(dir_.Join("logs/app.stamp.log")), "{\"time\":\"T\",\"level\":\"info\",\"n\":1,\"message\":\"both\"}\n");
  EXPECT_FALSE(Warned());
}

}  // namespace
}  // namespace app::cmd
