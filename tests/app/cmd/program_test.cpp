/*
 * Runs Program through Start, Stop and Exit with application logic supplied by each test, and
 * checks what is returned and what is logged. The fixture builds settings around a temporary
 * config file and two in-memory loggers, and the interactive flag decides which logger is expected
 * to get the start and stop messages. Each test calls Start first, then either calls Stop or waits
 * on Exit for a run that ends by itself, and reads the recorded entries last. The application
 * logic goes on after Start has returned, so state shared with it is atomic or guarded by a mutex.
 */
#include "app/cmd/program.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/context.h"
#include "platform/log/capture_writer.h"
#include "support/temp_dir.h"

namespace app::cmd {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

// The service logger's entries as "<severity>: <message>".
class RecordingServiceLogger final : public platform::service::SystemLogger {
 public:
  platform::Error Error(std::string_view m) override { return add("error", m); }
  platform::Error Warning(std::string_view m) override { return add("warning", m); }
  platform::Error Info(std::string_view m) override { return add("info", m); }
  std::vector<std::string> Entries() const {
    // Returns a copy made under the lock, so a test can examine it while the run is still adding
    // entries.
    std::lock_guard lock(mu_);
    return entries_;
  }

 private:
  platform::Error add(std::string_view severity, std::string_view m) {
    std::lock_guard lock(mu_);
    // Info("Service stopping.") is kept as "info: Service stopping.", so one string comparison
    // covers both severity and text.
    entries_.push_back(std::string(severity) + ": " + std::string(m));
    return {};
  }
  mutable std::mutex mu_;
  std::vector<std::string> entries_;
};

// A Program is a local of its test and is gone before TearDown restores the default logger and
// before the members below are destroyed.
class ProgramTest : public testing::Test {
 protected:
  // The run task makes the configured logger the process-wide default; this process's
  // default is put back afterwards.
  void TearDown() override { platform::log::SetDefault(savedDefault_); }

  ProgramSettings Settings(bool interactive, AppLogicFunc logic) {
    return ProgramSettings{
        .cfgFile = config_.string(),
        .logger = commandLogger_,
        .slog = slog_,
        .interactive = interactive,
        .appLogic = std::move(logic),
    };
  }

  // Application logic that runs until its context is cancelled, like startAppLogic.
  static platform::Error UntilCancelled(const platform::Context& ctx, const config::Config&,
                                        const platform::log::Logger&, const config::ConfigLoader&) {
    // The hour is only an upper bound: a cancellation ends the wait at once. If the cancellation
    // were lost, Stop would run into its time-out and the tests would see its error.
    ctx.WaitFor(std::chrono::hours(1));
    return ctx.Err();
  }

  // Set when the fixture is constructed, before a test can start a run that replaces the default.
  const platform::log::Logger savedDefault_ = platform::log::Default();
  test_support::TempDir dir_;
  // Needs dir_, which is therefore declared first. The error level in this file does not keep info
  // messages from the command logger, as the interactive test shows.
  std::filesystem::path config_ = dir_.WriteFile("config.yaml", "logging:\n  level: error\n");
  std::shared_ptr<RecordingServiceLogger> slog_ = std::make_shared<RecordingServiceLogger>();
  std::pair<platform::log::Logger, std::shared_ptr<platform::log::CaptureWriter>> capture_ =
      platform::log::NewCaptureLogger();
  // This and commandLog_ are references into capture_, so capture_ must be declared before them.
  platform::log::Logger& commandLogger_ = capture_.first;
  std::shared_ptr<platform::log::CaptureWriter>& commandLog_ = capture_.second;
};

TEST_F(ProgramTest, UnderTheServiceManagerStopCancelsTheRunAndReportsToTheServiceLogger) {
  Program p(Settings(false, UntilCancelled));
  ASSERT_FALSE(p.Start());
  EXPECT_FALSE(p.Exit().WaitFor(50ms));  // running until stopped
  EXPECT_FALSE(p.Stop());
  // Checked without waiting: Stop has to return only after the run has ended.
  EXPECT_TRUE(p.Exit().Done());
  // The list must match exactly. The 50 ms wait above also gives the run time to log its start
  // before the stop is logged. UntilCancelled returns the context's error, yet after a requested
  // stop this counts as completion.
  EXPECT_THAT(slog_->Entries(), ElementsAre("info: Service starting under service manager.",
                                            "info: Application logic starting via service manager.",
                                            "info: Service stopping.",
                                            "info: Application logic completed."));
  EXPECT_THAT(commandLog_->Entries(), IsEmpty());
}

TEST_F(ProgramTest, InteractiveStartAndStopAreLoggedOnTheCommandLogger) {
  Program p(Settings(true, UntilCancelled));
  ASSERT_FALSE(p.Start());
  EXPECT_FALSE(p.Stop());
  EXPECT_TRUE(commandLog_->Has(platform::log::Level::kInfo, "Service (simulated) starting in interactive mode."));
  EXPECT_TRUE(commandLog_->Has(platform::log::Level::kInfo, "Service (simulated) stopping in interactive mode."));
  EXPECT_THAT(slog_->Entries(), IsEmpty());
}

TEST_F(ProgramTest, StopGivesUpAfterItsTimeout) {
  // Captured by reference in the logic, so it is declared outside the loop and outlives each
  // Program.
  std::atomic<bool> release{false};
  for (bool interactive : {true, false}) {
    SCOPED_TRACE(interactive);
    // The previous round left it true, which would let the logic return at once and Stop succeed.
    release = false;
    ProgramSettings s = Settings(interactive, [&](const platform::Context&, const config::Config&,
                                                  const platform::log::Logger&, const config::ConfigLoader&) {
      while (!release) std::this_thread::sleep_for(1ms);  // ignores the cancellation
      return platform::Error();
    });
    s.stopTimeout = 50ms;
    Program p(std::move(s));
    ASSERT_FALSE(p.Start());
    EXPECT_EQ(p.Stop().Text(), "service stop timed out");
    if (interactive) {
      EXPECT_TRUE(commandLog_->Has(platform::log::Level::kWarn, "Service stop timed out."));
    } else {
      // The logic is still looping here, so no completion entry can have followed the warning.
      EXPECT_EQ(slog_->Entries().back(), "warning: Service stop timed out.");
    }
    // The logic is let go and awaited before p is destroyed and before the next round sets release
    // back to false.
    release = true;
    EXPECT_TRUE(p.Exit().WaitFor(5s));
  }
}

TEST_F(ProgramTest, ARunThatEndsOnItsOwnClosesExit) {
  struct Case {
    platform::Error result;
    std::string reported;
  };
  const std::vector<Case> cases = {
      {platform::Error::New("listen tcp :8082: bind: address already in use"),
       "error: Application logic returned an error: listen tcp :8082: bind: address already in use"},
      {platform::Error(), "info: Application logic completed."},
      // A cancellation that no stop asked for is an error like any other.
      {platform::ErrCanceled(), "error: Application logic returned an error: context canceled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    Program p(Settings(false, [&](const platform::Context&, const config::Config&, const platform::log::Logger&,
                                  const config::ConfigLoader&) {
      return c.result;
    }));
    ASSERT_FALSE(p.Start());
    ASSERT_TRUE(p.Exit().WaitFor(5s));
    // Read as soon as the wait returns, so the outcome has to be logged before Exit closes.
    EXPECT_EQ(slog_->Entries().back(), c.reported);
  }
}

TEST_F(ProgramTest, StopRightAfterStartReachesTheApplicationLogic) {
  // Repeated because the order of the new run and the immediate Stop can differ from round to
  // round. A cancellation that came too early to be noticed would make Stop time out.
  for (int i = 0; i < 20; ++i) {
    Program p(Settings(false, UntilCancelled));
    ASSERT_FALSE(p.Start());
    EXPECT_FALSE(p.Stop());  // not the 15-second time-out
  }
}

TEST_F(ProgramTest, AConfigurationThatCannotBeLoadedEndsTheRunUnderTheServiceManager) {
  // The fixture has already written the file. Start still succeeds without it, and the failure
  // shows only in the service log once Exit closes.
  std::filesystem::remove(config_);
  std::atomic<bool> called{false};
  Program p(Settings(false, [&](const platform::Context&, const config::Config&, const platform::log::Logger&,
                                  const config::ConfigLoader&) {
    called = true;
    return platform::Error();
  }));
  ASSERT_FALSE(p.Start());
  ASSERT_TRUE(p.Exit().WaitFor(5s));
  EXPECT_FALSE(called);
  const std::string last = slog_->Entries().back();
  EXPECT_TRUE(last.starts_with("error: Failed to load configuration in service run: error reading config file: ")) << last;
}

}  // namespace
}  // namespace app::cmd
