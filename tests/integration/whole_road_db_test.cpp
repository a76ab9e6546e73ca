// The HR provider on the whole road: the real rest-server executable, configured with
// "brisca_v1", reads the HR database of the tenant acme on the fixture's MariaDB server and
// registers punches with a local activity endpoint, while a terminal and an operator talk
// to it over real sockets. Every run ends with a check of everything the server logged
// (console and log file, at trace level): neither the database password nor a user's
// access code may appear in it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "calvix/hr_database.h"
#include "support/files.h"
#include "support/push_terminal.h"
#include "support/raw_http_client.h"
#include "support/recording_http_server.h"
#include "support/rest_server.h"
#include "support/temp_dir.h"

namespace hrprovider {
namespace {

using namespace std::chrono_literals;
namespace json = boost::json;
namespace hr = calvix::testing;
using test_support::HttpResponse;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::UnorderedElementsAre;

// Generous: the sanitizer build serves much more slowly.
constexpr auto kSyncTimeout = 30s;

// The terminal of the tenant acme: known to its HR database as 42.
constexpr const char* kHost = "acme.example.com";
constexpr const char* kSerial = "WR-ACME-1";
// Ana's access code, sent to terminals as her password: a secret like the database's.
constexpr const char* kAccessCode = "Clave-7731-road";

// The lines of a poll's answer, each of which must end with a line feed.
std::vector<std::string> CommandLines(std::string_view body) {
  std::vector<std::string> lines;
  while (!body.empty()) {
    const size_t nl = body.find('\n');
    EXPECT_NE(nl, std::string_view::npos) << "a command line without its line feed: " << body;
    lines.emplace_back(body.substr(0, nl));
    body = nl == std::string_view::npos ? std::string_view{} : body.substr(nl + 1);
  }
  return lines;
}

// True when one of the lines matches the pattern whole.
bool AnyLineMatches(const std::vector<std::string>& lines, const std::string& pattern) {
  const std::regex re(pattern);
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return std::regex_match(line, re); });
}

// Tenant acme: three active users (one admin with an access code, one with a card, one
// with an unknown level), one blocked user, the terminal.
class WholeRoad : public test_support::MariaDbTest {
 protected:
  static void SetUpTestSuite() {
    auto server = hr::FixtureServer();
    if (!server) return;
    admin_ = hr::AdminPool(*server);
    if (!admin_) return;
    const std::string db = hr::CreateHrSchema(*admin_, "acme");
    hr::Exec(*admin_, "INSERT INTO " + db +
                          ".usuario (id, numero_usuario, nombre, primer_apellido, segundo_apellido,"
                          " nivel_acceso_terminal, bloqueado) VALUES"
                          " (1, 1001, 'Ana', 'Ruiz', NULL, 'admin', 0), (2, 1002, 'Luis', NULL, NULL, NULL, 0),"
                          " (3, 1003, 'Eva', 'Gil', 'Sanz', 'operario', 0), (4, 1004, 'Old', NULL, NULL, NULL, 1)");
    hr::Exec(*admin_, "INSERT INTO " + db + ".usuario_unid_clave_acceso VALUES (1, 1, ?)",
             {platform::mysql::Param(std::string(kAccessCode))});
    hr::Exec(*admin_, "INSERT INTO " + db + ".usuario_unid_targeta VALUES (1, 2, '8800123', 1, NULL)");
    hr::Exec(*admin_, "INSERT INTO " + db + ".dispositivo VALUES (42, '" + std::string(kSerial) + "')");
  }

  static void TearDownTestSuite() {
    if (admin_) hr::DropHrSchemas(*admin_, {"acme"});
    admin_.reset();
  }

  void SetUp() override {
    MariaDbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NE(admin_, nullptr);
    ASSERT_GE(server().password.size(), 16u) << "the fixture's password must be distinctive for the log check";
  }

  // Stops a server still running, then checks what it logged.
  void TearDown() override {
    if (server_) {
      const std::string logged = StopAndCollectLogs();
      EXPECT_THAT(logged, Not(HasSubstr(server().password))) << "the database password was logged";
      EXPECT_THAT(logged, Not(HasSubstr(kAccessCode))) << "a user's access code was logged";
    }
    MariaDbTest::TearDown();
  }

  // Starts `rest-server serve` with both servers on 127.0.0.1, trace logs to the console
  // and a file, the provider on the fixture's database and the activity endpoint; returns
  // once both ports accept connections.
  void Start(const std::string& usersSchedule = "") {
    const std::string config =
        "logging:\n"
        "  level: trace\n"
        "  outputs: [console, file]\n"
        "  file: {enabled: true, path: \"" + dir_.Join("server.log") + "\"}\n"
        "integration:\n"
        "  enabled: true\n"
        "  type: brisca_v1\n"
        "  schedule: {users: \"" + usersSchedule + "\"}\n"
        "  custom:\n"
        "    mode: cloud\n"
        "    db_host: \"" + server().host + "\"\n"
        "    db_port: " + std::to_string(server().port) + "\n"
        "    db_user: \"" + server().user + "\"\n"
        "    db_pass: \"" + server().password + "\"\n"
        "    db_name_template: \"" + hr::DbName("{tenant}") + "\"\n"
        "    db_connect_timeout: 5s\n"
        "    log_push_url_template: \"" + activity_.BaseURL() + "/{tenant}/activity/\"\n"
        "    log_push_headers: {x-api-key: road-key}\n"
        "    log_push_timeout: 5s\n"
        "    log_push_retry_count: 1\n"
        "    log_push_retry_delay: 50ms\n";
    server_ = std::make_unique<test_support::RestServer>(test_support::RestServerSettings{.config = config});
    orvexPort_ = server_->orvexPort();
    apiPort_ = server_->apiPort();
    ASSERT_TRUE(server_->up()) << server_->Stderr();
  }

  // Stops the server with Ctrl+C; everything it wrote to its console and log files.
  std::string StopAndCollectLogs() {
    EXPECT_EQ(server_->Stop(), 0);
    std::string logged = server_->process().Stdout() + server_->Stderr();
    // server.log links to the current file; rotated files sit beside it.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file() && !entry.is_symlink() && name.starts_with("server.") && name.ends_with(".log")) {
        logged += test_support::ReadFile(entry.path());
        ++files;
      }
    }
    EXPECT_GE(files, 1u) << "no log file";
    server_.reset();
    return logged;
  }

  test_support::PushTerminal Terminal() const { return test_support::PushTerminal(orvexPort_, kSerial, kHost); }

  // A REST request in the tenant named by host: the answer's status and JSON.
  std::pair<int, json::value> Operator(std::string_view method, std::string_view target, std::string_view body = {},
                                       const std::string& host = kHost) {
    auto res = test_support::RawHttpClient::Exchange(
        apiPort_,
        test_support::RequestText(method, target, {"Host: " + host, "Content-Type: application/json"}, body));
    if (!res) {
      ADD_FAILURE() << "no answer to " << method << " " << target;
      return {0, nullptr};
    }
    boost::system::error_code ec;
    json::value v = json::parse(res->body, ec);
    EXPECT_FALSE(ec) << res->body;
    return {res->status, v};
  }

  // The terminal's polls until the command lines received hold a match of every pattern
  // (or the time is up); the lines received.
  std::vector<std::string> PollUntil(const std::vector<std::string>& patterns) {
    std::vector<std::string> lines;
    auto allSeen = [&] {
      return std::all_of(patterns.begin(), patterns.end(), [&](const auto& p) { return AnyLineMatches(lines, p); });
    };
    for (const auto deadline = std::chrono::steady_clock::now() + kSyncTimeout;
         !allSeen() && std::chrono::steady_clock::now() < deadline;) {
      HttpResponse poll = Terminal().Poll();
      EXPECT_EQ(poll.status, 200);
      if (poll.status != 200 || poll.body == "OK") {
        std::this_thread::sleep_for(100ms);
        continue;
      }
      for (std::string& line : CommandLines(poll.body)) lines.push_back(std::move(line));
    }
    return lines;
  }

  // The tenant's users as the REST API lists them: (pin, name, card, privilege).
  std::vector<std::tuple<std::string, std::string, std::string, int64_t>> StoredUsers() {
    auto [status, users] = Operator("GET", "/api/users");
    EXPECT_EQ(status, 200);
    std::vector<std::tuple<std::string, std::string, std::string, int64_t>> seen;
    if (!users.is_object()) return seen;
    for (const json::value& u : users.at("data").as_array()) {
      const json::object& o = u.as_object();
      seen.emplace_back(json::value_to<std::string>(o.at("pin")), json::value_to<std::string>(o.at("name")),
                        o.contains("card") ? json::value_to<std::string>(o.at("card")) : "",
                        o.contains("privilege") ? o.at("privilege").to_number<int64_t>() : 0);
      EXPECT_FALSE(o.contains("password"));
    }
    return seen;
  }

  static inline std::shared_ptr<platform::mysql::Pool> admin_;
  test_support::TempDir dir_;
  test_support::RecordingHttpServer activity_;
  std::unique_ptr<test_support::RestServer> server_;
  int orvexPort_ = 0;
  int apiPort_ = 0;
};

// The command lines that put the users of the HR database on a terminal (ECMAScript
// patterns of whole lines).
const std::vector<std::string> kUserCommands = {
    "C:\\d+:DATA UPDATE USERINFO Card=\tName=Ana Ruiz\tPIN=1001\tPasswd=Clave-7731-road\tPri=14",
    "C:\\d+:DATA UPDATE USERINFO Card=8800123\tName=Luis\tPIN=1002\tPasswd=\tPri=0",
    "C:\\d+:DATA UPDATE USERINFO Card=\tName=Eva Gil Sanz\tPIN=1003\tPasswd=\tPri=0",
};

// The same users as the REST API lists them once imported (the blocked user left out).
const auto kDatabaseUsers = UnorderedElementsAre(std::tuple{"1001", "Ana Ruiz", "", 14},
                                                 std::tuple{"1002", "Luis", "8800123", 0},
                                                 std::tuple{"1003", "Eva Gil Sanz", "", 0});

TEST_F(WholeRoad, EveryUploadedPunchIsStoredAndRegisteredWithTheTenantsActivityEndpoint) {
  Start();
  ASSERT_EQ(Terminal().Register().status, 200);

  HttpResponse upload = Terminal().Upload("ATTLOG", "500",
                                          "1001\t2025-03-01 10:15:00\t0\t1\t0\n"
                                          "1002\t2025-03-01 18:00:00\t1\t1\t7\n"
                                          "1003\t2025-03-02 07:59:30\t4\t15\n");
  EXPECT_EQ(upload.status, 200);
  EXPECT_EQ(upload.body, "OK: 3");

  auto [status, punches] = Operator("GET", "/api/attendance");
  EXPECT_EQ(status, 200);
  ASSERT_TRUE(punches.is_object());
  std::vector<std::string> stored;
  for (const json::value& p : punches.at("data").as_array()) {
    stored.push_back(json::value_to<std::string>(p.at("pin")) + " " + json::value_to<std::string>(p.at("dateTime")));
  }
  EXPECT_THAT(stored, UnorderedElementsAre("1001 2025-03-01T10:15:00Z", "1002 2025-03-01T18:00:00Z",
                                           "1003 2025-03-02T07:59:30Z"));

  // One request per punch, in upload order, each registered under the terminal's HR
  // identifier; status 0 goes as access 1 and workcode 0 as 65535.
  auto requests = activity_.Requests();
  std::vector<std::string> bodies;
  for (const auto& r : requests) {
    SCOPED_TRACE(r.body);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/acme/activity/new");
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.Header("X-Api-Key"), "road-key");
    bodies.push_back(r.body);
  }
  EXPECT_THAT(bodies, ElementsAre("access=1&dispositivo_id=42&id_user=1001&ts=1740824100&workcode=65535",
                                  "access=1&dispositivo_id=42&id_user=1002&ts=1740852000&workcode=7",
                                  "access=4&dispositivo_id=42&id_user=1003&ts=1740902370&workcode=65535"));
}

// An endpoint that refuses the punch: it is tried again once, the terminal is told the
// upload failed, and the punch stays stored.
TEST_F(WholeRoad, ARefusedPunchFailsTheUploadAndStaysStored) {
  activity_.SetStatus(500);
  Start();
  ASSERT_EQ(Terminal().Register().status, 200);

  HttpResponse upload = Terminal().Upload("ATTLOG", "501", "1002\t2025-03-03 09:00:00\t0\t1\t3\n");
  EXPECT_EQ(upload.status, 500);
  EXPECT_THAT(upload.body, testing::StartsWith("attlog handler failed: "));
  EXPECT_THAT(upload.body, testing::EndsWith("request failed with status code: 500\n"));

  auto requests = activity_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) EXPECT_EQ(r.body, requests[0].body);

  auto [status, punches] = Operator("GET", "/api/attendance");
  EXPECT_EQ(status, 200);
  ASSERT_TRUE(punches.is_object());
  ASSERT_EQ(punches.at("data").as_array().size(), 1u);
  EXPECT_EQ(punches.at("data").as_array()[0].at("pin"), "1002");
}

// A terminal told that its upload failed sends the batch again. The punches already
// stored are counted in the reply but neither stored nor registered again: each punch is
// stored once and registered by one push only. (The refused punch is not tried again by
// the resend either; its own retries were its push.)
TEST_F(WholeRoad, ABatchResentAfterARefusedPushIsStoredOnceAndRegisteredOnce) {
  std::atomic<int> refusals{0};
  activity_.SetResponder([&](const test_support::RecordedRequest& r) {
    return r.body.find("id_user=1002") != std::string::npos && refusals.fetch_add(1) < 2 ? 500 : 200;
  });
  Start();
  ASSERT_EQ(Terminal().Register().status, 200);
  const std::string batch =
      "1001\t2025-03-04 08:00:00\t0\t1\t0\n"
      "1002\t2025-03-04 08:01:00\t0\t1\t0\n"
      "1003\t2025-03-04 08:02:00\t0\t1\t0\n";

  HttpResponse first = Terminal().Upload("ATTLOG", "600", batch);
  EXPECT_EQ(first.status, 500);
  EXPECT_THAT(first.body, testing::StartsWith("attlog handler failed: "));
  EXPECT_EQ(activity_.Requests().size(), 4u) << "1001, 1002 twice (tried again once), 1003";

  HttpResponse resent = Terminal().Upload("ATTLOG", "600", batch);
  EXPECT_EQ(resent.status, 200);
  EXPECT_EQ(resent.body, "OK: 3");
  HttpResponse more = Terminal().Upload("ATTLOG", "601", batch + "1001\t2025-03-04 17:00:00\t1\t1\t0\n");
  EXPECT_EQ(more.body, "OK: 4");

  std::vector<std::string> bodies;
  for (const auto& r : activity_.Requests()) bodies.push_back(r.body);
  // 1002, refused on both attempts of the first push, is registered by the resend; the
  // others only by their first push.
  EXPECT_THAT(bodies, ElementsAre("access=1&dispositivo_id=42&id_user=1001&ts=1741075200&workcode=65535",
                                  "access=1&dispositivo_id=42&id_user=1002&ts=1741075260&workcode=65535",
                                  "access=1&dispositivo_id=42&id_user=1002&ts=1741075260&workcode=65535",
                                  "access=1&dispositivo_id=42&id_user=1003&ts=1741075320&workcode=65535",
                                  "access=1&dispositivo_id=42&id_user=1002&ts=1741075260&workcode=65535",
                                  "access=1&dispositivo_id=42&id_user=1001&ts=1741107600&workcode=65535"));

  auto [status, punches] = Operator("GET", "/api/attendance");
  EXPECT_EQ(status, 200);
  ASSERT_TRUE(punches.is_object());
  std::vector<std::string> stored;
  for (const json::value& p : punches.at("data").as_array()) {
    stored.push_back(json::value_to<std::string>(p.at("pin")) + " " + json::value_to<std::string>(p.at("dateTime")));
  }
  EXPECT_THAT(stored, UnorderedElementsAre("1001 2025-03-04T08:00:00Z", "1002 2025-03-04T08:01:00Z",
                                           "1003 2025-03-04T08:02:00Z", "1001 2025-03-04T17:00:00Z"));
}

TEST_F(WholeRoad, UserSyncOverRestPutsTheDatabasesUsersOnTheConnectedTerminal) {
  Start();
  ASSERT_EQ(Terminal().Register().status, 200);

  auto [status, answer] = Operator("POST", "/api/integration/users/sync", R"({"direction":"import"})");
  EXPECT_EQ(status, 200);
  EXPECT_EQ(answer, json::parse(R"({"success":true,"message":"Users imported successfully","data":{"count":3}})"));

  EXPECT_THAT(StoredUsers(), kDatabaseUsers);
  // The three updates arrive in the next poll, in the database's order.
  HttpResponse poll = Terminal().Poll();
  EXPECT_EQ(poll.status, 200);
  std::vector<std::string> lines = CommandLines(poll.body);
  ASSERT_EQ(lines.size(), kUserCommands.size()) << poll.body;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(kUserCommands[i]))) << lines[i];
  }
}

TEST_F(WholeRoad, TheUserScheduleRunsAndPutsTheUsersOnTheConnectedTerminal) {
  Start("@every 1s");
  ASSERT_EQ(Terminal().Register().status, 200);  // the tenant is known from now on

  std::vector<std::string> received = PollUntil(kUserCommands);
  for (const auto& pattern : kUserCommands) EXPECT_TRUE(AnyLineMatches(received, pattern)) << pattern << " never received";
  EXPECT_THAT(StoredUsers(), kDatabaseUsers);
  EXPECT_TRUE(server_->process().WaitForStderr("count=3 Users fetched by scheduled task", 1s)) << server_->Stderr();
}

// The connection text is logged with the password masked, and a tenant whose database
// is missing gets an error that names the database but not the password.
TEST_F(WholeRoad, TheDatabasePasswordReachesNoLogAndNoAnswer) {
  Start();
  auto [okStatus, users] = Operator("GET", "/api/integration/users");
  EXPECT_EQ(okStatus, 200);
  auto [failStatus, failure] = Operator("GET", "/api/integration/users", {}, "ghost.example.com");
  EXPECT_EQ(failStatus, 500);
  ASSERT_TRUE(failure.is_object());
  const std::string message = json::value_to<std::string>(failure.at("message"));
  EXPECT_THAT(message, HasSubstr("failed to connect to DB for tenant 'ghost' (db: " + hr::DbName("ghost") + ")"));
  EXPECT_THAT(message, Not(HasSubstr(server().password)));

  const std::string logged = StopAndCollectLogs();
  const std::string dsn = server().user + ":****@tcp(" + server().host + ":" + std::to_string(server().port) + ")/" +
                          hr::DbName("acme") + "?parseTime=true&timeout=5s";
  EXPECT_THAT(logged, HasSubstr(dsn)) << logged;
  EXPECT_THAT(logged, HasSubstr("Attempting to open new DB connection"));
  EXPECT_THAT(logged, Not(HasSubstr(server().password)));
}

}  // namespace
}  // namespace hrprovider
