// The command line of the real executable: help, usage errors, exit statuses and the
// service commands against a stand-in systemctl.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/rest_server.h"
#include "support/temp_dir.h"

namespace app::cmd {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::RestServerOptions;
using test_support::RestServerPath;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class CommandLine : public testing::Test {
 protected:
  ChildProcess::Outcome Run(std::vector<std::string> args,
                            std::vector<std::pair<std::string, std::string>> env = {}) {
    return ChildProcess::Run(RestServerOptions(std::move(args), dir_.path(), std::move(env)));
  }

  test_support::TempDir dir_;
};

TEST_F(CommandLine, HelpShowsTheCommandsTextsAndFlags) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  const std::vector<Case> cases = {
      {{},
       {"A REST API server for ZKTeco devices using the Push protocol.\n"
        "This server provides both a Orvex protocol server for device communication\n"
        "and a REST API for management and integration with other systems.",
        "Usage: rest-server", "serve", "Start the Orvex REST API server", "service, svc",
        "Manage the application as a system service.", "--config",
        "config file (default locations: ./config.yaml, ./config/default.yaml, etc.)", "--loglevel",
        "log level (debug, info, warn, error)"},
       {"run-service-internal", "Global Flags"}},
      {{"serve", "--help"},
       {"Start the Orvex REST API server that handles both ZKTeco device\n"
        "communications and provides a REST API for management and integration.",
        "Usage: rest-server serve", "--api-port", "Port for the REST API server", "--orvex-port",
        "Port for the Orvex server", "--timezone", "Timezone offset in hours", "--commkey",
        "Communication key for device authentication", "Global Flags:", "--config", "--loglevel"},
       {}},
      {{"svc"},
       {"Install, remove, start, stop, or restart the application as a system service.\n"
        "Administrative privileges are typically required for these operations.",
        "Usage: rest-server service", "install", "Install the application as a system service.", "remove",
        "Remove the system service.", "start", "Start the system service.", "stop", "Stop the system service.",
        "restart", "Restart the system service.", "Global Flags:"},
       {}},
      {{"service", "install", "--help"},
       {"Any flags provided to this command (e.g., --config) will be passed to the service when it starts.\n"
        "Example: rest-server service install --config /etc/orvex/myconfig.yaml"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ChildProcess::Outcome r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.err, IsEmpty());
    for (const auto& text : c.shown) EXPECT_THAT(r.out, HasSubstr(text));
    for (const auto& text : c.hidden) EXPECT_THAT(r.out, Not(HasSubstr(text)));
  }
}

TEST_F(CommandLine, UsageErrorsReportTheErrorAndEndWithStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
    std::string usage;
  };
  const std::vector<Case> cases = {
      {{"foo"}, "unknown command \"foo\" for \"rest-server\"", "Run 'rest-server --help' for usage."},
      {{"svc", "frobnicate"}, "unknown command \"frobnicate\" for \"rest-server service\"",
       "Run 'rest-server service --help' for usage."},
      {{"serve", "--no-such-flag"}, "unknown flag: --no-such-flag", "Run 'rest-server serve --help' for usage."},
      {{"serve", "--api-port", "abc"}, "Could not convert: --api-port = abc", "Run 'rest-server serve --help' for usage."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ChildProcess::Outcome r = Run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, IsEmpty());
    // The parser's report and usage hint, then the same error after "Error: ".
    EXPECT_EQ(r.err, c.error + "\n" + c.usage + "\nError: " + c.error + "\n");
  }
}

TEST_F(CommandLine, ServeWithAnUnreadableConfigurationIsFatal) {
  ChildProcess::Outcome r = Run({"serve", "--config", dir_.Join("missing.yaml")});
  EXPECT_EQ(r.status, 255);
  EXPECT_THAT(r.err, AllOf(HasSubstr("Failed to load configuration for serve command"),
                           HasSubstr("error reading config file: ")));
}

TEST_F(CommandLine, ServeWithAnUnknownSyncLevelIsFatal) {
  ChildProcess::Outcome r = Run({"serve", "--storage-path", dir_.Join("orvex.db")}, {{"ORVEXREST_STORAGE.SYNC", "fast"}});
  EXPECT_EQ(r.status, 255);
  EXPECT_THAT(r.err, AllOf(HasSubstr("Failed to load configuration for serve command"),
                           HasSubstr("storage.sync: unknown sync level \"fast\" (normal or full)")));
  EXPECT_FALSE(std::filesystem::exists(dir_.Join("orvex.db"))) << "nothing is opened";
}

}  // namespace
}  // namespace app::cmd
