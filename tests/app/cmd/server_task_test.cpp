// A server task shut down at once, before its thread has started serving: the shutdown
// is never lost, whichever of the two comes first.
#include "app/cmd/server_task.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/cmd/error_queue.h"
#include "orvex/options.h"
#include "orvex/server.h"
#include "platform/log/capture_writer.h"

namespace app::cmd {
namespace {

using namespace std::chrono_literals;

TEST(ServerTask, AShutdownRightAfterTheTaskStartsEndsItWithoutAnError) {
  for (int i = 0; i < 20; ++i) {
    auto [logger, capture] = platform::log::NewCaptureLogger(platform::log::Level::kInfo);
    auto facade = orvex::Server::NewServer({orvex::WithAddress("127.0.0.1:0"), orvex::WithLogger(logger)});
    ErrorQueue errors(2);
    {
      ServerTask task("Orvex", "127.0.0.1:0", *facade, errors, logger);
      EXPECT_FALSE(task.Shutdown(platform::WithTimeout(platform::Context::Background(), 5s).ctx));
      task.Join();
    }
    EXPECT_FALSE(facade->IsRunning());
    EXPECT_EQ(capture->Count("Orvex server stopped (service logic)."), 1u);
    EXPECT_EQ(capture->Count("Orvex server error (service logic)"), 0u);
    EXPECT_FALSE(errors.Wait(platform::WithTimeout(platform::Context::Background(), 1ms).ctx));
  }
}

}  // namespace
}  // namespace app::cmd
