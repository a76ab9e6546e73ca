#include "app/cmd/app_logic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/log/capture_writer.h"
#include "support/ports.h"
#include "support/raw_http_client.h"

namespace app::cmd {
namespace {

using namespace std::chrono_literals;
using platform::log::CaptureWriter;
using testing::HasSubstr;

// The position of the first entry with this message after `from`, or -1.
int indexOf(const std::vector<platform::log::CapturedEntry>& entries, std::string_view message, int from = -1) {
  for (int i = from + 1; i < static_cast<int>(entries.size()); ++i) {
    if (entries[i].message == message) return i;
  }
  return -1;
}

class AppLogicTest : public testing::Test {
 protected:
  AppLogicTest() {
    cfg_.Server.API.Host = "127.0.0.1";
    cfg_.Server.API.Port = test_support::FreePort();
    cfg_.Server.Orvex.Host = "127.0.0.1";
    cfg_.Server.Orvex.Port = test_support::FreePort();
  }

  // Runs the application logic until `whileServing` has run against both listening
  // servers, then cancels it; returns its result.
  platform::Error RunServing(const std::function<void()>& whileServing) {
    platform::CancelableContext run = platform::WithCancel(platform::Context::Background());
    std::jthread operatorThread([&] {
      if (test_support::WaitForPort(static_cast<int>(cfg_.Server.API.Port), 20s) &&
          test_support::WaitForPort(static_cast<int>(cfg_.Server.Orvex.Port), 20s)) {
        whileServing();
      } else {
        ADD_FAILURE() << "the servers did not come up";
      }
      run.cancel();
    });
    return startAppLogic(run.ctx, cfg_, logger_);
  }

  config::Config cfg_;
  std::pair<platform::log::Logger, std::shared_ptr<CaptureWriter>> capture_ = platform::log::NewCaptureLogger();
  platform::log::Logger& logger_ = capture_.first;
  std::shared_ptr<CaptureWriter>& log_ = capture_.second;
};

TEST_F(AppLogicTest, CancellationShutsDownRestThenDevicesThenTheScheduler) {
  platform::Error err = RunServing([] {});
  EXPECT_TRUE(err.Is(platform::ErrCanceled())) << err.Text();

  auto entries = log_->Entries();
  auto starting = log_->WithMessage("Starting Orvex server (service logic)");
  ASSERT_EQ(starting.size(), 1u);
  EXPECT_EQ(starting[0].Field("address"), "127.0.0.1:" + std::to_string(cfg_.Server.Orvex.Port));
  auto startingRest = log_->WithMessage("Starting REST API server (service logic)");
  ASSERT_EQ(startingRest.size(), 1u);
  EXPECT_EQ(startingRest[0].Field("address"), "127.0.0.1:" + std::to_string(cfg_.Server.API.Port));

  const int cancelled = indexOf(entries, "Service context cancelled, initiating shutdown of app logic.");
  const int shuttingDown = indexOf(entries, "Shutting down application components (service logic)...", cancelled);
  const int restStopped = indexOf(entries, "REST API server stopped (service logic).", shuttingDown);
  const int orvexStopped = indexOf(entries, "Orvex server stopped (service logic).", shuttingDown);
  const int complete = indexOf(entries, "Application components shutdown complete (service logic).", shuttingDown);
  const int schedulerStopped = indexOf(entries, "Integration scheduler stopped", complete);
  EXPECT_GE(cancelled, 0);
  EXPECT_GT(shuttingDown, cancelled);
  EXPECT_GT(restStopped, shuttingDown);
  EXPECT_GT(orvexStopped, shuttingDown);
  EXPECT_GT(complete, std::max(restStopped, orvexStopped));
  EXPECT_GT(schedulerStopped, complete);
  EXPECT_EQ(log_->Count("A server failed, initiating shutdown of app logic."), 0u);
}

TEST_F(AppLogicTest, AListenerThatCannotStartEndsTheApplicationWithItsError) {
  struct Case {
    std::string name;
    bool restTaken;
    bool orvexTaken;
  };
  for (const Case& c : std::vector<Case>{{"rest", true, false}, {"devices", false, true}, {"both", true, true}}) {
    SCOPED_TRACE(c.name);
    log_->Clear();
    test_support::TakenPort rest, orvex;
    if (c.restTaken) cfg_.Server.API.Port = rest.port();
    if (c.orvexTaken) cfg_.Server.Orvex.Port = orvex.port();

    // Never cancelled: the failure alone must end it.
    platform::Error err = startAppLogic(platform::Context::Background(), cfg_, logger_);
    EXPECT_THAT(err.Text(), HasSubstr("address already in use"));
    EXPECT_EQ(log_->Count("REST API server error (service logic)"), c.restTaken ? 1u : 0u);
    EXPECT_EQ(log_->Count("Orvex server error (service logic)"), c.orvexTaken ? 1u : 0u);
    auto failed = log_->WithMessage("A server failed, initiating shutdown of app logic.");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].Field("error"), err.Text());
    EXPECT_EQ(log_->Count("Orvex server stopped (service logic)."), 1u);
    EXPECT_EQ(log_->Count("REST API server stopped (service logic)."), 1u);
    EXPECT_EQ(log_->Count("Application components shutdown complete (service logic)."), 1u);

    cfg_.Server.API.Port = test_support::FreePort();
    cfg_.Server.Orvex.Port = test_support::FreePort();
  }
}

TEST_F(AppLogicTest, AnUnknownProviderTypeFallsBackToTheNoOpProvider) {
  cfg_.Integration.Enabled = true;
  cfg_.Integration.Type = "no_such_provider";
  std::optional<test_support::HttpResponse> users;
  platform::Error err = RunServing([&] {
    users = test_support::RawHttpClient::Exchange(static_cast<int>(cfg_.Server.API.Port),
                                                  test_support::RequestText("GET", "/api/integration/users"));
  });
  EXPECT_TRUE(err.Is(platform::ErrCanceled())) << err.Text();

  auto failed = log_->WithMessage("Failed to create custom integration manager, continuing without integration.");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, platform::log::Level::kError);
  EXPECT_EQ(failed[0].Field("provider_type"), "no_such_provider");
  EXPECT_TRUE(failed[0].HasField("error"));
  EXPECT_EQ(log_->Count("Custom integration manager created"), 0u);

  // The no-op provider serves the integration routes with empty data.
  ASSERT_TRUE(users.has_value());
  EXPECT_EQ(users->status, 200);
  EXPECT_THAT(users->body, HasSubstr("\"data\":[]"));
}

}  // namespace
}  // namespace app::cmd
