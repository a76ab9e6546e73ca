// The codec writes a call's entries to the logger its caller passes, and to the package
// logger only when the caller passes none.
#include "protocol/package_logger.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "log_capture.h"
#include "protocol/dispatcher.h"
#include "protocol/fdata.h"
#include "protocol/typed_error.h"

namespace protocol {
namespace {

using testing::CodecLogTest;

// Adds a third captured logger beside the codec's and the default one, so a test can tell by the
// capture an entry lands in which logger was used.
class CallerLoggerTest : public CodecLogTest {
 protected:
  void SetUp() override {
    // Must run first: it saves the current loggers, which the inherited TearDown puts back, and
    // creates codecLog.
    CodecLogTest::SetUp();
    auto [logger, capture] = platform::log::NewCaptureLogger();
    callerLogger = logger;
    callerLog = capture;
  }

  platform::log::Logger callerLogger;
  std::shared_ptr<platform::log::CaptureWriter> callerLog;
};

TEST_F(CallerLoggerTest, EveryEntryOfAParseGoesToTheCallersLogger) {
  // ContinueOnError keeps the failed first line from ending the parse, so the closing entry is
  // written too. The options hold only a pointer, so the logger must outlive the calls.
  ParserOptions options{.Prefix = "", .TrimPrefix = false, .SkipEmptyLines = true, .ContinueOnError = true, .Logger = &callerLogger};
  const std::string body = "nonsense\n7\t2024-01-15 08:30:00\n";
  (void)ParsePayload(body, options);
  (void)ParsePayloadInBatches(body, options, 1, [](PayloadBatch&) { return true; });
  // One entry from each of the two calls above.
  EXPECT_EQ(callerLog->Count("Failed to parse line 1"), 2u);
  EXPECT_EQ(callerLog->Count("Payload parsing finished"), 2u);
  EXPECT_TRUE(codecLog->Entries().empty()) << codecLog->AllText();

  options.Logger = nullptr;
  (void)ParsePayload(body, options);
  EXPECT_EQ(codecLog->Count("Failed to parse line 1"), 1u) << "no caller logger: the package logger";
  // Still the two from before: the third call added nothing here.
  EXPECT_EQ(callerLog->Count("Failed to parse line 1"), 2u);
}

TEST_F(CallerLoggerTest, PhotoBodiesAndLoggedErrorsTakeTheCallersLoggerToo) {
  (void)ParseFDataPayload(std::string("broken line\n", 12) + '\0', &callerLogger);
  // LogError is given the logger itself, where the parse above takes a pointer.
  LogError(callerLogger, NewError(kParseError, "bad"), "Failed");
  EXPECT_EQ(callerLog->Count("Skipping malformed metadata line in fdata payload"), 1u);
  EXPECT_EQ(callerLog->Count("Failed"), 1u);
  EXPECT_TRUE(codecLog->Entries().empty()) << codecLog->AllText();
}

TEST_F(CallerLoggerTest, AScopeEndsWithItsCallAndBelongsToItsThread) {
  {
    LoggerScope scope(&callerLogger);
    // Joined while the scope is still open, so its entry reaches the package logger because of the
    // thread it runs on, not because the scope had ended.
    std::thread([] { PackageLogger().Info().Msg("other thread"); }).join();
    PackageLogger().Info().Msg("in scope");
  }
  PackageLogger().Info().Msg("after scope");
  EXPECT_EQ(callerLog->Count("in scope"), 1u);
  EXPECT_EQ(codecLog->Count("other thread"), 1u);
  EXPECT_EQ(codecLog->Count("after scope"), 1u);
}

}  // namespace
}  // namespace protocol
