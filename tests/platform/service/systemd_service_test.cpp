/*
 * Checks installing, removing, controlling and querying a systemd service without touching the
 * real system. Each test gets a scratch directory with a unit directory and a fake systemctl
 * script. The service under test writes units into the first and runs the second, while the tests
 * steer the script through small files and read its call log afterwards. Comparing the whole log
 * checks the order of the calls as well as their arguments.
 */
#include "platform/service/systemd_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/base/strings.h"
#include "platform/service/unit_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace platform::service {
namespace {

using test_support::ReadFile;
using ScratchDir = test_support::TempDir;

// A stand-in for systemctl: a real program that appends its arguments to "calls", fails
// a verb with exit status 5 and the text of "fail-<verb>" when that file exists, and
// answers is-active with the text of "state".
class ServiceSystemd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(units());
    const std::string d = dir_.path().string();
    // The script logs its arguments before it looks for a failure file, so failed calls are
    // recorded too. With "fail-enable" present, "enable x.service" is logged, prints that file to
    // stderr and exits with 5. is-active prints the state and exits with 3 unless it is "active";
    // without a state file it says "inactive".
    test_support::WriteTextFile(systemctl(), "#!/bin/sh\n"
                           "d='" + d + "'\n"
                           "printf '%s\\n' \"$*\" >> \"$d/calls\"\n"
                           "if [ -f \"$d/fail-$1\" ]; then cat \"$d/fail-$1\" >&2; exit 5; fi\n"
                           "if [ \"$1\" = is-active ]; then\n"
                           "  state=$(cat \"$d/state\" 2>/dev/null || echo inactive); echo \"$state\"\n"
                           "  [ \"$state\" = active ] || exit 3\n"
                           "fi\n");
    // The script is run as a program, so it needs the execute bit.
    std::filesystem::permissions(systemctl(), std::filesystem::perms::owner_all);
  }

  std::filesystem::path units() const { return dir_.path() / "units"; }
  std::filesystem::path systemctl() const { return dir_.path() / "systemctl"; }
  // The failure file stays in place, so later calls of the same verb in that test fail as well.
  void FailVerb(const std::string& verb, const std::string& text) { test_support::WriteTextFile(dir_.path() / ("fail-" + verb), text); }
  void SetState(const std::string& state) { test_support::WriteTextFile(dir_.path() / "state", state + "\n"); }

  // Blank pieces are dropped, so that a log without calls gives an empty list.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    const std::string text = ReadFile(dir_.path() / "calls");
    for (auto line : Split(TrimSpace(text), "\n")) {
      if (!line.empty()) calls.emplace_back(line);
    }
    return calls;
  }

  // Every path leads into the scratch directory, and the executable is fixed so that the expected
  // ExecStart line can be written out in full.
  Service Make(Definition def) {
    SystemdSettings settings;
    settings.unitDirectory = units();
    settings.systemctl = systemctl().string();
    settings.executable = "/opt/orvex/bin/rest-server";
    auto service = Service::New(std::move(def), settings);
    EXPECT_TRUE(service.ok()) << service.error().Text();
    return std::move(service.value());
  }

  static Definition Orvex() {
    Definition def;
    def.name = "OrvexRESTServer";
    def.displayName = "Orvex REST Server";
    def.description = "Server for ZKTeco Push Protocol and REST API management.";
    // The space in the config path is there to force quoting in ExecStart.
    def.arguments = {"run-service-internal", "--config=/etc/orvex/my config.yaml", "--loglevel=debug"};
    def.runAtLoad = true;
    def.keepAlive = false;
    def.dependencies = {"network-online.target", "nss-lookup.target"};
    return def;
  }

  ScratchDir dir_;
};

TEST_F(ServiceSystemd, InstallWritesTheUnitAndEnablesItForBoot) {
  Service service = Make(Orvex());
  mode_t old = ::umask(0);  // the unit's mode must not depend on the umask
  // The old mask is put back before the assertion, because umask is process-wide and a failed
  // ASSERT returns from the test at once.
  Error err = service.Install();
  ::umask(old);
  ASSERT_FALSE(err) << err.Text();

  const auto unit = units() / "OrvexRESTServer.service";
  EXPECT_EQ(service.UnitPath(), unit);
  // Both dependencies appear in After, but nss-lookup.target is left out of Wants. The argument
  // with a space is quoted as one word, and keepAlive being false gives Restart=no.
  EXPECT_EQ(ReadFile(unit),
            "# Server for ZKTeco Push Protocol and REST API management.\n"
            "[Unit]\n"
            "Description=Orvex REST Server\n"
            "After=network-online.target nss-lookup.target\n"
            "Wants=network-online.target\n"
            "\n"
            "[Service]\n"
            "Type=simple\n"
            "ExecStart=/opt/orvex/bin/rest-server run-service-internal \"--config=/etc/orvex/my config.yaml\" "
            "--loglevel=debug\n"
            "Restart=no\n"
            "\n"
            "[Install]\n"
            "WantedBy=multi-user.target\n");
  struct stat st{};
  ASSERT_EQ(::stat(unit.c_str(), &st), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so those must be clear too.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"daemon-reload", "enable OrvexRESTServer.service"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(units()), {}), 1);  // no temporary left
}

TEST_F(ServiceSystemd, InstallWithoutRunAtLoadOnlyReloads) {
  Definition def = Orvex();
  def.runAtLoad = false;
  ASSERT_FALSE(Make(def).Install());
  EXPECT_EQ(Calls(), std::vector<std::string>{"daemon-reload"});
}

// The existing file must keep its content, and the refusal must come before any systemctl call.
TEST_F(ServiceSystemd, InstallRefusesToReplaceAnExistingUnit) {
  test_support::WriteTextFile(units() / "OrvexRESTServer.service", "mine\n");
  Error err = Make(Orvex()).Install();
  EXPECT_EQ(err.Text(), "service OrvexRESTServer is already installed (" +
                            (units() / "OrvexRESTServer.service").string() + ")");
  EXPECT_EQ(ReadFile(units() / "OrvexRESTServer.service"), "mine\n");
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ServiceSystemd, FailedEnableLeavesNothingInstalled) {
  FailVerb("enable", "Failed to enable unit: Access denied\n");
  Error err = Make(Orvex()).Install();
  EXPECT_EQ(err.Text(), "systemctl enable OrvexRESTServer.service failed: exit status 5: "
                        "Failed to enable unit: Access denied");
  EXPECT_FALSE(std::filesystem::exists(units() / "OrvexRESTServer.service"));
  // The second daemon-reload lets the manager forget the unit that the first one made it load.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"daemon-reload", "enable OrvexRESTServer.service", "daemon-reload"}));
}

TEST_F(ServiceSystemd, UninstallOfAStoppedServiceDisablesDeletesAndReloads) {
  Service service = Make(Orvex());
  ASSERT_FALSE(service.Install());
  SetState("inactive");
  EXPECT_EQ(service.Status().value(), ServiceStatus::kStopped);

  ASSERT_FALSE(service.Uninstall());
  EXPECT_FALSE(std::filesystem::exists(service.UnitPath()));
  // The one is-active call comes from the Status check above; Uninstall itself adds only disable
  // and daemon-reload.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"daemon-reload", "enable OrvexRESTServer.service",
                                               "is-active OrvexRESTServer.service",
                                               "disable OrvexRESTServer.service", "daemon-reload"}));
  // The state file still says "inactive", which gave kStopped before, so this answer cannot come
  // from systemctl.
  EXPECT_EQ(service.Status().value(), ServiceStatus::kNotInstalled);
  EXPECT_EQ(service.Uninstall().Text(), "service OrvexRESTServer is not installed");
}

// The service is never installed here, so the control verbs run systemctl without first looking
// for the unit file.
TEST_F(ServiceSystemd, ControlVerbsCallSystemctlAndReportItsFailures) {
  Service service = Make(Orvex());
  struct Case {
    const char* verb;
    Error (Service::*op)() const;
  };
  for (Case c : {Case{"start", &Service::Start}, Case{"stop", &Service::Stop}, Case{"restart", &Service::Restart}}) {
    SCOPED_TRACE(c.verb);
    // Clearing the log leaves only the current verb's call to compare.
    std::filesystem::remove(dir_.path() / "calls");
    ASSERT_FALSE((service.*c.op)());
    EXPECT_EQ(Calls(), std::vector<std::string>{std::string(c.verb) + " OrvexRESTServer.service"});

    // Only the newline at the end is trimmed from the reported text; the one between the two lines
    // stays.
    FailVerb(c.verb, "Job for OrvexRESTServer.service failed.\nSee \"journalctl -xeu\" for details.\n");
    EXPECT_EQ((service.*c.op)().Text(), std::string("systemctl ") + c.verb +
                                            " OrvexRESTServer.service failed: exit status 5: "
                                            "Job for OrvexRESTServer.service failed.\n"
                                            "See \"journalctl -xeu\" for details.");
  }
}

TEST_F(ServiceSystemd, StatusReadsTheActiveState) {
  Service service = Make(Orvex());
  ASSERT_FALSE(service.Install());
  SetState("active");
  EXPECT_EQ(service.Status().value(), ServiceStatus::kRunning);
  // The script exits with 3 for "failed" as it does for "gibberish", so a non-zero exit alone is
  // no error: a known state word is mapped to a status, and only an unknown one is reported.
  SetState("failed");
  EXPECT_EQ(service.Status().value(), ServiceStatus::kStopped);
  SetState("gibberish");
  EXPECT_EQ(service.Status().error().Text(),
            "systemctl is-active OrvexRESTServer.service failed: exit status 3: gibberish");
}

TEST_F(ServiceSystemd, MissingSystemctlIsAnError) {
  SystemdSettings settings;
  settings.unitDirectory = units();
  settings.systemctl = (dir_.path() / "no-such-systemctl").string();
  // Creating the service does not look for systemctl; a missing program shows up at the first
  // call.
  auto service = Service::New(Orvex(), settings);
  ASSERT_TRUE(service.ok());
  EXPECT_EQ(service->Start().Text(), "cannot run " + settings.systemctl + ": No such file or directory");
}

TEST_F(ServiceSystemd, BadNamesAreRefusedBeforeAnyFileIsTouched) {
  Definition badName = Orvex();
  badName.name = "../../etc/evil";
  EXPECT_FALSE(Service::New(badName).ok());
  Definition badDep = Orvex();
  // Written out as it stands, the newline would end the After line and begin a directive of its
  // own.
  badDep.dependencies = {"network.target\nExecStartPre=/bin/evil"};
  EXPECT_FALSE(Service::New(badDep).ok());
}

TEST_F(ServiceSystemd, DefaultExecutableIsTheRunningProgram) {
  // The executable is left unset, so the unit must name the test binary itself.
  SystemdSettings settings;
  settings.unitDirectory = units();
  settings.systemctl = systemctl().string();
  auto service = Service::New(Orvex(), settings);
  ASSERT_TRUE(service.ok());
  ASSERT_FALSE(service->Install());
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_NE(ReadFile(service->UnitPath()).find("ExecStart=" + EscapeExecWord(self, true) + " run-service-internal"),
            std::string::npos);
}

}  // namespace
}  // namespace platform::service
