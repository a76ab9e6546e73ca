// The service commands of the real executable against a stand-in systemctl and a scratch
// unit directory (systemd does not run here).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/strings.h"
#include "support/files.h"
#include "support/rest_server.h"
#include "support/temp_dir.h"

namespace app::cmd {
namespace {

using test_support::ChildProcess;
using test_support::RestServerOptions;
using test_support::RestServerPath;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// The stand-in systemctl appends its arguments to "calls" and fails a verb with exit
// status 5 and the text of "fail-<verb>" when that file exists.
class ServiceCommand : public testing::Test {
 protected:
  // Builds the scratch setup anew for each test: an empty unit directory and the executable
  // script, both inside dir_.
  void SetUp() override {
    std::filesystem::create_directory(units());
    // The script writes its call down before it looks for a "fail-" file, so failed calls are
    // listed too. "$*" joins the arguments with spaces, which gives one line per call, such as
    // "enable OrvexRESTServer.service".
    test_support::WriteTextFile(systemctl(), "#!/bin/sh\n"
                                             "d='" + dir_.path().string() + "'\n"
                                             "printf '%s\\n' \"$*\" >> \"$d/calls\"\n"
                                             "if [ -f \"$d/fail-$1\" ]; then cat \"$d/fail-$1\" >&2; exit 5; fi\n");
    // A newly written text file is not executable; without this the program could not run the
    // script.
    std::filesystem::permissions(systemctl(), std::filesystem::perms::owner_all);
  }

  std::filesystem::path units() const { return dir_.path() / "units"; }
  std::filesystem::path systemctl() const { return dir_.path() / "systemctl"; }
  std::filesystem::path unitFile() const { return units() / "OrvexRESTServer.service"; }
  // The verb fails from now on until the end of the test, as nothing removes the file; other verbs
  // are not affected.
  void FailVerb(const std::string& verb, const std::string& text) {
    test_support::WriteTextFile(dir_.path() / ("fail-" + verb), text);
  }

  // Runs the executable to its end and returns its status and output. The two variables point it
  // at the scratch directory and the script instead of the system's own.
  ChildProcess::Outcome Run(std::vector<std::string> args) {
    return ChildProcess::Run(RestServerOptions(std::move(args), dir_.path(),
                                               {{"ORVEX_SYSTEMD_UNIT_DIR", units().string()},
                                                {"ORVEX_SYSTEMCTL", systemctl().string()}}));
  }

  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    const std::string text = test_support::ReadFile(dir_.path() / "calls");
    for (auto line : platform::Split(platform::TrimSpace(text), "\n")) {
      // Skips empty pieces, so a text without calls gives an empty list and not one empty entry.
      if (!line.empty()) calls.emplace_back(line);
    }
    return calls;
  }

  // Gives the first ExecStart line with its key. An empty string means there was none, which then
  // fails the comparison in the test.
  std::string ExecStart() const {
    const std::string unit = test_support::ReadFile(unitFile());
    for (auto line : platform::Split(unit, "\n")) {
      if (line.starts_with("ExecStart=")) return std::string(line);
    }
    return {};
  }

  test_support::TempDir dir_;
};

TEST_F(ServiceCommand, InstallPassesTheGivenFlagsInAlphabeticalOrder) {
  // The unit is expected to hold the absolute path with symbolic links resolved, hence
  // canonical().
  const std::string expected = "ExecStart=" + std::filesystem::canonical(RestServerPath()).string() +
                               " run-service-internal --config=c:/cfg/app.yaml --loglevel=debug";
  // The same two flags in different spellings: after the command with separate values, and with
  // "=" signs, one of them ahead of the alias "svc". The second line gives loglevel first, yet
  // config must come first in the unit.
  const std::vector<std::vector<std::string>> lines = {
      {"service", "install", "--config", "c:/cfg/app.yaml", "--loglevel", "debug"},
      {"--loglevel=debug", "svc", "install", "--config=c:/cfg/app.yaml"},
  };
  for (const auto& args : lines) {
    SCOPED_TRACE(testing::PrintToString(args));
    // The unit must go because installing over an existing one fails, and the calls because the
    // script only appends to them.
    std::filesystem::remove(unitFile());
    std::filesystem::remove(dir_.path() / "calls");
    ChildProcess::Outcome r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.err, HasSubstr("Service 'OrvexRESTServer' installed successfully."));
    EXPECT_EQ(ExecStart(), expected);
    EXPECT_THAT(Calls(), ElementsAre("daemon-reload", "enable OrvexRESTServer.service"));
  }
  // Reads the unit left by the last round; these lines do not depend on the flags.
  const std::string unit = test_support::ReadFile(unitFile());
  EXPECT_THAT(unit, AllOf(HasSubstr("Description=Orvex REST Server\n"),
                          HasSubstr("# Server for ZKTeco Push Protocol and REST API management.\n"),
                          HasSubstr("After=network-online.target nss-lookup.target\n"),
                          HasSubstr("Wants=network-online.target\n"), HasSubstr("Restart=no\n"),
                          HasSubstr("ExecReload=/bin/kill -HUP $MAINPID\n"),
                          HasSubstr("WantedBy=multi-user.target\n")));
}

TEST_F(ServiceCommand, InstallWithoutFlagsRunsOnlyTheServiceCommand) {
  ChildProcess::Outcome r = Run({"service", "install"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Compared as a whole line, so a flag added with its default value would fail the test.
  EXPECT_EQ(ExecStart(), "ExecStart=" + std::filesystem::canonical(RestServerPath()).string() + " run-service-internal");
}

TEST_F(ServiceCommand, InstallOverAnInstalledServiceIsFatal) {
  // A unit file in place is enough to count as installed; no earlier install command is needed.
  test_support::WriteTextFile(unitFile(), "[Unit]\n");
  ChildProcess::Outcome r = Run({"service", "install"});
  EXPECT_EQ(r.status, 255);
  EXPECT_THAT(r.err, AllOf(HasSubstr("Failed to install service"), HasSubstr("already installed")));
  // The short text is still there, so the refused install did not overwrite the existing unit.
  EXPECT_EQ(test_support::ReadFile(unitFile()), "[Unit]\n");
}

TEST_F(ServiceCommand, RemoveOfAStoppedServiceWarnsAndStillRemovesIt) {
  ASSERT_EQ(Run({"service", "install"}).status, 0);
  // Drops the calls made by the install, so that the list below holds only those of the removal.
  std::filesystem::remove(dir_.path() / "calls");
  // Makes the stop step fail with status 5 and this text, which has to reappear in the warning.
  FailVerb("stop", "Job for OrvexRESTServer.service failed: unit not active.");

  ChildProcess::Outcome r = Run({"service", "remove"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, AllOf(HasSubstr("WRN"), HasSubstr("Failed to stop service during removal (it might not be running)."),
                           HasSubstr("unit not active"), HasSubstr("Service 'OrvexRESTServer' removed successfully.")));
  EXPECT_FALSE(std::filesystem::exists(unitFile()));
  // The failed stop is listed as well, and disable and daemon-reload must still follow it in this
  // order.
  EXPECT_THAT(Calls(), ElementsAre("stop OrvexRESTServer.service", "disable OrvexRESTServer.service", "daemon-reload"));
}

TEST_F(ServiceCommand, RemoveOfAServiceThatIsNotInstalledIsFatal) {
  // SetUp leaves the unit directory empty, so there is nothing to remove.
  ChildProcess::Outcome r = Run({"service", "remove"});
  EXPECT_EQ(r.status, 255);
  EXPECT_THAT(r.err, HasSubstr("Failed to remove service"));
}

TEST_F(ServiceCommand, StartStopAndRestartAskSystemctl) {
  struct Case {
    std::string verb;
    std::string done;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"start", "Service 'OrvexRESTServer' start signal sent.", "Failed to start service"},
      {"stop", "Service 'OrvexRESTServer' stop signal sent.", "Failed to stop service"},
      {"restart", "Service 'OrvexRESTServer' restart signal sent.", "Failed to restart service"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verb);
    // Leaves only this round's call for the exact comparison below.
    std::filesystem::remove(dir_.path() / "calls");
    ChildProcess::Outcome ok = Run({"service", c.verb});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_THAT(ok.err, HasSubstr(c.done));
    EXPECT_THAT(Calls(), ElementsAre(c.verb + " OrvexRESTServer.service"));

    // Set only after the successful run, so the same command is seen once with each outcome. Each
    // round uses another verb, so an earlier failure does not carry over.
    FailVerb(c.verb, "Access denied");
    ChildProcess::Outcome failed = Run({"service", c.verb});
    EXPECT_EQ(failed.status, 255);
    // On failure the message of success must be absent, and the text from systemctl must reach the
    // user.
    EXPECT_THAT(failed.err, AllOf(HasSubstr(c.failure), HasSubstr("Access denied"), Not(HasSubstr(c.done))));
  }
}

}  // namespace
}  // namespace app::cmd
