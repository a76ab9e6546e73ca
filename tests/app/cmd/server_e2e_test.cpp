// The real rest-server executable, started as a child process with a temporary
// configuration on free loopback ports, driven as a terminal and as an operator would
// drive it, then stopped with Ctrl+C (SIGINT).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/ports.h"
#include "support/push_terminal.h"
#include "support/raw_http_client.h"
#include "support/rest_server.h"
#include "support/temp_dir.h"

namespace app::cmd {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;
using test_support::HttpResponse;
using test_support::RawHttpClient;
using test_support::RequestText;
using testing::HasSubstr;

// True when the lines appear in text in this order (each after the previous one).
testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& lines) {
  // The search position moves past the end of each match, so a line listed twice must also occur
  // twice in the text. Other output between the matches is allowed.
  size_t at = 0;
  for (const auto& line : lines) {
    size_t found = text.find(line, at);
    if (found == std::string::npos) {
      return testing::AssertionFailure() << "\"" << line << "\" missing after offset " << at << " in:\n" << text;
    }
    at = found + line.size();
  }
  return testing::AssertionSuccess();
}

// Each test calls Start itself, some of them several times with different settings. Operator and
// the terminals use the ports that Start stored, so they come after it.
class ServerEndToEnd : public testing::Test {
 protected:
  // Starts `rest-server serve` with both servers on 127.0.0.1 and info logs; returns
  // without waiting for the ports when settings say so.
  void Start(test_support::RestServerSettings settings = {}) {
    // Replaces any configuration text the caller put in settings; tests vary the server through
    // the other fields.
    settings.config = "logging: {level: info}\n";
    // The new server is constructed before the old one is released, so tests that start several in
    // a loop stop each one first.
    server_ = std::make_unique<test_support::RestServer>(std::move(settings));
    orvexPort_ = server_->orvexPort();
    apiPort_ = server_->apiPort();
  }

  // A request of the operator in the same tenant; the answer's JSON.
  json::value Operator(std::string_view method, std::string_view target, int expectedStatus,
                       std::string_view body = {}) {
    auto res = RawHttpClient::Exchange(apiPort_, RequestText(method, target, {"Content-Type: application/json"}, body));
    if (!res) {
      ADD_FAILURE() << "no answer to " << method << " " << target;
      // The failure is already recorded. Callers check is_object() before using at(), which would
      // throw on this null value.
      return nullptr;
    }
    EXPECT_EQ(res->status, expectedStatus) << method << " " << target << ": " << res->body;
    boost::system::error_code ec;
    // With the error code, a body that is not JSON gives a failed expectation and a null value
    // instead of an exception.
    json::value v = json::parse(res->body, ec);
    EXPECT_FALSE(ec) << res->body;
    return v;
  }

  std::unique_ptr<test_support::RestServer> server_;
  int orvexPort_ = 0;
  int apiPort_ = 0;
};

TEST_F(ServerEndToEnd, ServesATerminalAndAnOperatorThenStopsOnInterrupt) {
  Start();
  ASSERT_TRUE(server_->up()) << server_->Stderr();

  // The terminal (tenant "test", as the operator's requests) registers and gets its options.
  const test_support::PushTerminal terminal(orvexPort_, "E2E1", "test");
  HttpResponse reg = terminal.Register("&pushver=2.4.1&language=69&INFO=Ver%206.60,3,2,10,192.168.1.20");
  EXPECT_EQ(reg.status, 200);
  EXPECT_THAT(reg.body, HasSubstr("GET OPTION FROM: E2E1\n"));

  json::value devices = Operator("GET", "/api/devices", 200);
  ASSERT_TRUE(devices.is_object());
  // A reference into devices, which has to stay alive while the list is examined.
  const json::array& list = devices.at("data").as_array();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("serialNumber"), "E2E1");
  EXPECT_EQ(list[0].at("firmwareVersion"), "6.60");
  EXPECT_EQ(list[0].at("connected"), true);

  // It uploads two punches; the operator sees them.
  HttpResponse upload = terminal.Upload("ATTLOG", "100",
                                        "1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\n"
                                        "2\t2024-01-05 08:31:00\t1\t1\t0\t0\t0\n");
  EXPECT_EQ(upload.status, 200);
  // The number is the count of uploaded records, one for each line of the body.
  EXPECT_EQ(upload.body, "OK: 2");
  json::value punches = Operator("GET", "/api/attendance", 200);
  ASSERT_TRUE(punches.is_object());
  ASSERT_EQ(punches.at("data").as_array().size(), 2u);
  EXPECT_EQ(punches.at("data").as_array()[0].at("pin"), "1");

  // The operator creates a user on the terminal and asks for a reboot.
  json::value created = Operator("POST", "/api/users?createOnDevices=true", 201,
                                 R"({"pin":"7","name":"Ann","password":"Pw-s3cret-e2e"})");
  json::value users = Operator("GET", "/api/users", 200);
  ASSERT_TRUE(users.is_object());
  ASSERT_EQ(users.at("data").as_array().size(), 1u);
  EXPECT_EQ(users.at("data").as_array()[0].at("name"), "Ann");
  // The password was part of the creation request but must not come back in the list of users.
  EXPECT_FALSE(users.at("data").as_array()[0].as_object().contains("password"));

  json::value reboot = Operator("POST", "/api/commands/device/E2E1/reboot", 200);
  ASSERT_TRUE(reboot.is_object());
  // This id ties the steps together: it is in the status address, in the command line the terminal
  // receives and in the terminal's reply.
  const std::string id = json::value_to<std::string>(reboot.at("data").at("commandId"));
  Operator("GET", "/api/commands/status/" + id, 404);  // not yet fetched by the terminal

  // The terminal polls, receives both commands and reports the reboot done.
  HttpResponse poll = terminal.Poll();
  EXPECT_EQ(poll.status, 200);
  // Comes from createOnDevices=true above. The test does not know this command's id, so it matches
  // only the text after it and the PIN field.
  EXPECT_THAT(poll.body, testing::AllOf(HasSubstr(":DATA UPDATE USERINFO "), HasSubstr("\tPIN=7\t")));
  EXPECT_THAT(poll.body, HasSubstr("C:" + id + ":REBOOT\n"));
  // The same query that gave 404 before the poll now finds the command, pending because the
  // terminal has fetched it but not yet answered.
  json::value sent = Operator("GET", "/api/commands/status/" + id, 200);
  ASSERT_TRUE(sent.is_object());
  EXPECT_EQ(sent.at("data").at("pending"), true);

  // Return=0 is the terminal's report of success; it turns pending to false and success to true in
  // the next status query.
  HttpResponse reply = terminal.Reply("ID=" + id + "&Return=0&CMD=REBOOT\n");
  EXPECT_EQ(reply.status, 200);
  json::value done = Operator("GET", "/api/commands/status/" + id, 200);
  ASSERT_TRUE(done.is_object());
  EXPECT_EQ(done.at("data").at("pending"), false);
  EXPECT_EQ(done.at("data").at("success"), true);
  EXPECT_EQ(done.at("data").at("deviceSN"), "E2E1");

  json::value health = Operator("GET", "/api/health", 200);
  ASSERT_TRUE(health.is_object());
  EXPECT_EQ(health.at("status"), "ok");
  // Devices are keyed by serial number in the health answer.
  EXPECT_EQ(health.at("devices").at("E2E1").at("connected"), true);
  EXPECT_EQ(health.at("orvex").at("running"), true);
  EXPECT_EQ(health.at("integration").at("enabled"), false);

  // The process has to end before its log is read, or the last shutdown lines could be missing.
  EXPECT_EQ(server_->Stop(), 0);
  const std::string log = server_->Stderr();
  EXPECT_TRUE(InOrder(log, {
                               "signal=interrupt Received signal, stopping program...",
                               "Service (simulated) stopping in interactive mode.",
                               "Service context cancelled, initiating shutdown of app logic.",
                               "Shutting down application components (service logic)...",
                               "Application components shutdown complete (service logic).",
                               "Integration scheduler stopped",
                               "Application logic completed.",
                               "Serve command finished.",
                           }));
  // Both servers have ended before the shutdown is reported complete.
  for (const char* stopped : {"REST API server stopped (service logic).", "Orvex server stopped (service logic)."}) {
    // Each server is checked on its own between the same two lines, so the test does not demand
    // that one of them stops before the other.
    EXPECT_TRUE(InOrder(log, {"Shutting down application components (service logic)...", stopped,
                              "Application components shutdown complete (service logic)."}));
  }
  EXPECT_THAT(log, testing::Not(HasSubstr("Pw-s3cret-e2e")));  // the user's password
}

// A stop that was asked for ends with status 0 and without a line at error level, for Ctrl+C as
// well as for SIGTERM.
TEST_F(ServerEndToEnd, AStopBySignalIsReportedAsCompletionNotAsAnError) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    Start();
    ASSERT_TRUE(server_->up()) << server_->Stderr();
    EXPECT_EQ(server_->Stop(sig), 0);
    const std::string log = server_->Stderr();
    // The signal's name is left out of the match because it differs between the two rounds.
    EXPECT_TRUE(InOrder(log, {"Received signal, stopping program...", "Application logic completed.",
                              "Serve command finished."}));
    EXPECT_THAT(log, testing::Not(HasSubstr("Application logic returned an error")));
    EXPECT_THAT(log, testing::Not(HasSubstr(" ERR ")));
  }
}

TEST_F(ServerEndToEnd, TheDefaultLoggerTakesTheConfiguredLevelAndForm) {
  for (const std::string level : {"info", "debug"}) {
    SCOPED_TRACE(level);
    // The level given on the command line has to win over the info level that Start writes into
    // the configuration.
    Start({.args = {"--loglevel", level}});
    ASSERT_TRUE(server_->up()) << server_->Stderr();
    const test_support::PushTerminal terminal(orvexPort_, "LOG1", "test");
    // The poll makes the push endpoint log its host-name diagnostics, which the checks below look
    // for; the terminal's tenant "test" is the host name expected there.
    EXPECT_EQ(terminal.Poll().status, 200);
    Operator("GET", "/api/health", 200);
    EXPECT_EQ(server_->Stop(), 0);
    const std::string log = server_->Stderr();
    // The host-name diagnostics of the push endpoint go to the default logger.
    EXPECT_THAT(log, testing::Not(HasSubstr("\"level\":\"debug\"")));
    // A debug entry as JSON would mean that the default logger had kept another form. In the
    // configured form it is marked DBG, and it may appear only in the debug round.
    if (level == "info") {
      EXPECT_THAT(log, testing::Not(HasSubstr(" DBG ")));
      EXPECT_THAT(log, testing::Not(HasSubstr("Extracted hostname from request URL")));
    } else {
      EXPECT_THAT(log, testing::ContainsRegex(" DBG > hostname=test Extracted hostname from request URL"));
    }
  }
}

TEST_F(ServerEndToEnd, ATakenRestPortEndsTheProgramLogicAndServeWithStatusZero) {
  // Holds the port for the whole test, so the REST server cannot bind it while the push server
  // still can bind its own.
  test_support::TakenPort taken;
  // Waiting for the ports would make no sense here: the process is expected to end without ever
  // serving the API.
  Start({.apiPort = taken.port(), .awaitPorts = false});
  // Wait sends no signal: the process has to end by itself, and the failed bind is still reported
  // with status 0.
  ASSERT_EQ(server_->Wait(), 0) << server_->Stderr();
  const std::string log = server_->Stderr();
  EXPECT_TRUE(InOrder(log, {
                               "address already in use REST API server error (service logic)",
                               "A server failed, initiating shutdown of app logic.",
                               "Orvex server stopped (service logic).",
                               "Application components shutdown complete (service logic).",
                               "Program logic exited independently.",
                               "Serve command finished.",
                           }));
  // Confirms that the shutdown came from the failed server and not from a signal.
  EXPECT_THAT(log, testing::Not(HasSubstr("Received signal")));
}

TEST_F(ServerEndToEnd, WithTlsEnabledTerminalsRegisterOverAProvisionalCertificate) {
  // Passed as TMPDIR, so the generated certificate and key land in a directory that belongs to
  // this test. The server is stopped at the end of the test, before this directory goes away.
  test_support::TempDir tmp;  // the process's temporary directory
  Start({.orvex = ", enable_tls: true", .env = {{"TMPDIR", tmp.path().string()}}});
  ASSERT_TRUE(server_->up()) << server_->Stderr();

  const std::filesystem::path certs = tmp.path() / "orvex_certs";
  EXPECT_TRUE(std::filesystem::is_regular_file(certs / "provisional.crt"));
  EXPECT_TRUE(std::filesystem::is_regular_file(certs / "provisional.key"));
  // The log is collected as it comes: wait for the line rather than race its arrival.
  EXPECT_TRUE(server_->process().WaitForStderr("cert=" + (certs / "provisional.crt").string() + " key=" +
                                                   (certs / "provisional.key").string() +
                                                   " Using provisional TLS certificate (for testing/development ONLY)",
                                               10s))
      << server_->Stderr();

  // The answer must be the same registration text as without TLS, with the serial number TLS1 in
  // it.
  auto reg = RawHttpClient::Exchange(orvexPort_, RequestText("GET", "/iclock/cdata?SN=TLS1"), /*tls=*/true);
  ASSERT_TRUE(reg.has_value());
  EXPECT_EQ(reg->status, 200);
  EXPECT_THAT(reg->body, HasSubstr("GET OPTION FROM: TLS1\n"));

  EXPECT_EQ(server_->Stop(), 0);
}

TEST_F(ServerEndToEnd, TheApiPortFlagWinsOverEnvironmentAndFile) {
  struct Case {
    std::string name;
    bool env;
    bool flag;
  };
  // The sources add up from case to case: the flag case also sets the environment variable and the
  // file, so it shows the flag winning over both.
  for (const Case& c : std::vector<Case>{{"file", false, false}, {"environment", true, false}, {"flag", true, true}}) {
    SCOPED_TRACE(c.name);
    const int filePort = test_support::FreePort(), envPort = test_support::FreePort(),
              flagPort = test_support::FreePort();
    std::vector<std::pair<std::string, std::string>> env;
    if (c.env) env.emplace_back("ORVEXREST_SERVER.API.PORT", std::to_string(envPort));
    std::vector<std::string> args;
    if (c.flag) args = {"--api-port", std::to_string(flagPort)};
    // The ports are awaited below instead, because in two of the three cases the API does not
    // listen on the port from the file.
    Start({.apiPort = filePort, .args = args, .env = env, .awaitPorts = false});

    // Replaces the port stored by Start, so that Operator asks the winning one: envPort in the
    // environment case, flagPort in the flag case.
    apiPort_ = c.flag ? flagPort : c.env ? envPort : filePort;
    ASSERT_TRUE(test_support::WaitForPort(orvexPort_, 30s) && test_support::WaitForPort(apiPort_, 30s))
        << server_->Stderr();
    Operator("GET", "/api/health", 200);
    // The two losing ports must refuse connections. In the flag case these are filePort and
    // envPort, which shows that the server did not listen on them as well.
    for (int other : {filePort, envPort, flagPort}) {
      if (other != apiPort_) {
        EXPECT_FALSE(test_support::PortAccepts(other)) << other;
      }
    }
    // Ends this process before the next round replaces server_.
    EXPECT_EQ(server_->Stop(), 0);
  }
}

}  // namespace
}  // namespace app::cmd
