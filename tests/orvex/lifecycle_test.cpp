// The facade's Start and Shutdown over the endpoint's: a second Start while serving, a
// Shutdown before Start, and the running flag.
#include <gtest/gtest.h>

#include <chrono>

#include "orvex/options.h"
#include "orvex/server.h"
#include "platform/log/capture_writer.h"
#include "support/running_facade.h"

namespace orvex {
namespace {

using namespace std::chrono_literals;

TEST(FacadeLifecycle, ASecondStartWhileServingFails) {
  // The facade is already serving once the helper is built, so the Start below is a second one.
  test_support::RunningFacade running({WithLogger(platform::log::Logger())});
  EXPECT_TRUE(running.facade().IsRunning());
  EXPECT_EQ(running.facade().Start().Text(), "orvex server is already running or starting");
  // The refused Start must leave the serving one untouched, so the flag is read again.
  EXPECT_TRUE(running.facade().IsRunning());
}

TEST(FacadeLifecycle, AShutdownBeforeStartLogsAtDebugLevelAndEndsThatStartWithoutServing) {
  auto [logger, capture] = platform::log::NewCaptureLogger();
  // Port 0 lets the system choose a free port, though in this test none is ever bound.
  auto facade = Server::NewServer({WithLogger(logger), WithAddress("127.0.0.1:0")});
  EXPECT_FALSE(facade->IsRunning());
  // The result converts to true on an error, so this expects the early Shutdown to succeed.
  EXPECT_FALSE(facade->Shutdown(platform::WithTimeout(platform::Context::Background(), 5s).ctx));
  for (const auto& entry : capture->Entries()) {
    if (entry.message.starts_with("Shutdown called")) {
      EXPECT_EQ(entry.level, platform::log::Level::kDebug) << entry.message;
    }
  }
  EXPECT_EQ(capture->Count("Shutdown called but server was not running."), 1u);
  EXPECT_EQ(capture->Count("Initiating orvex.Server shutdown..."), 0u);

  // The earlier Shutdown is remembered: this Start returns at once with no error instead of
  // blocking to serve.
  EXPECT_FALSE(facade->Start()) << "the end after a Shutdown is no error";
  EXPECT_EQ(capture->Count("Internal HTTP server process ended."), 1u);
  EXPECT_FALSE(facade->IsRunning());
  // The port stays 0 because Start ended before listening.
  EXPECT_EQ(facade->Port(), 0);
}

}  // namespace
}  // namespace orvex
