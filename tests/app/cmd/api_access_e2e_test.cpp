// Access control of the REST API through the real rest-server: tokens from the
// environment and from a tokens file, each role against each family of routes, tenant
// scope, refused credentials, the limit on failed attempts, audit lines and the stored
// audit trail, and no secret in any log line at trace level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/crypto/sha256.h"
#include "support/child_process.h"
#include "support/push_terminal.h"
#include "support/raw_http_client.h"
#include "support/rest_server.h"
#include "support/temp_dir.h"

namespace app::cmd {
namespace {

using namespace std::chrono_literals;
using platform::crypto::Sha256Hex;
using test_support::HttpResponse;
using test_support::RawHttpClient;
using test_support::RequestText;
using testing::HasSubstr;
using testing::Not;

// The tokens of the deployment under test, by role.
const std::string kViewer = "viewer-Zk3mQ9xV2pL7rT1y";
const std::string kOperator = "operator-Hq8nW4cJ6sB0eU5a";
const std::string kAdmin = "admin-Rf2kX7vN9mC3gY8d";
const std::string kAcmeOperator = "acme-ops-Lp5tD1wS8hA6jK0z";
const std::string kSecrets[] = {kViewer, kOperator, kAdmin, kAcmeOperator};

enum class Role { kViewer, kOperator, kAdmin };

// Two entries in the environment, two in the tokens file.
std::vector<std::pair<std::string, std::string>> AuthEnv(const std::string& tokensFile,
                                                         std::vector<std::pair<std::string, std::string>> more = {}) {
  more.emplace_back("ORVEXREST_SERVER.API.AUTH.ENABLED", "true");
  more.emplace_back("ORVEXREST_SERVER.API.AUTH.TOKENS",
                    "[{name: view, sha256: " + Sha256Hex(kViewer) + ", role: viewer, tenants: '*'},"
                    " {name: ops, sha256: " + Sha256Hex(kOperator) + ", role: operator, tenants: '*'}]");
  more.emplace_back("ORVEXREST_SERVER.API.AUTH.TOKENS_FILE", tokensFile);
  return more;
}

std::string TokensFileText() {
  return "tokens:\n"
         "  - name: root\n    sha256: " + Sha256Hex(kAdmin) + "\n    role: admin\n    tenants: ['*']\n"
         "  - name: acme-ops\n    sha256: " + Sha256Hex(kAcmeOperator) +
         "\n    role: operator\n    tenants: [acme.example]\n";
}

// One request on a fresh connection from sourceIp, with the token (when given) and host.
HttpResponse Call(int port, std::string_view method, std::string_view target, std::optional<std::string> token,
                  std::string_view host = "test", std::string_view body = {}, const char* sourceIp = "127.0.0.1",
                  std::vector<std::string> headers = {}) {
  headers.push_back("Host: " + std::string(host));
  if (token) headers.push_back("Authorization: Bearer " + *token);
  RawHttpClient client(port, false, sourceIp);
  EXPECT_TRUE(client.connected());
  client.Send(RequestText(method, target, headers, body));
  return client.ReadResponse(10s).value_or(HttpResponse{});
}

// The console log lines with this message.
std::vector<std::string> LinesWith(const std::string& log, std::string_view message) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with(message)) lines.push_back(line);
  }
  return lines;
}

class ApiAccessEndToEnd : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.up()) << server_.Stderr(); }
  void TearDown() override {
    EXPECT_EQ(server_.Stop(), 0);
    // Neither a token nor its hash ever reaches the log, at trace level.
    const std::string log = server_.Stderr();
    EXPECT_THAT(log, HasSubstr(" TRC "));
    for (const std::string& secret : kSecrets) {
      EXPECT_THAT(log, Not(HasSubstr(secret)));
      EXPECT_THAT(log, Not(HasSubstr(Sha256Hex(secret))));
    }
  }

  HttpResponse As(const std::string& token, std::string_view method, std::string_view target,
                  std::string_view body = {}, std::string_view host = "test") {
    return Call(apiPort_, method, target, token, host, body);
  }

  test_support::TempDir dir_;
  const std::string tokensFile_ = dir_.WriteFile("tokens.yaml", TokensFileText()).string();
  test_support::RestServer server_{{.config = "logging: {level: trace}\nintegration: {enabled: true}\n",
                                    .env = AuthEnv(tokensFile_)}};
  const int apiPort_ = server_.apiPort();
};

TEST_F(ApiAccessEndToEnd, EachRoleReachesExactlyItsRouteFamilies) {
  struct Route {
    const char* method;
    const char* target;
    const char* body;
    Role needs;
  };
  const Route routes[] = {
      {"GET", "/api/devices", "", Role::kViewer},
      {"GET", "/api/devices/SN1", "", Role::kViewer},
      {"GET", "/api/users", "", Role::kViewer},
      {"GET", "/api/users/p1/fingerprints", "", Role::kViewer},
      {"GET", "/api/workcodes", "", Role::kViewer},
      {"GET", "/api/attendance", "", Role::kViewer},
      {"GET", "/api/commands/status/1", "", Role::kViewer},
      {"GET", "/api/integration/users", "", Role::kViewer},
      {"POST", "/api/users", R"({"pin":"p1","name":"Ann"})", Role::kOperator},
      {"PUT", "/api/users/p1", R"({"name":"Bea"})", Role::kOperator},
      {"DELETE", "/api/users/p1/fingerprints/0", "", Role::kOperator},
      {"POST", "/api/workcodes", R"({"code":"w1","name":"Night"})", Role::kOperator},
      {"DELETE", "/api/workcodes/w1", "", Role::kOperator},
      {"POST", "/api/commands/device/SN1/reboot", "", Role::kOperator},
      {"POST", "/api/commands/device/SN1/clear/attendance", "", Role::kOperator},
      {"DELETE", "/api/users/p1", "", Role::kOperator},
      {"DELETE", "/api/attendance/1", "", Role::kAdmin},
      {"POST", "/api/integration/users/sync", "", Role::kAdmin},
      {"POST", "/api/integration/workcodes/sync", "", Role::kAdmin},
  };
  const std::pair<Role, std::string> callers[] = {
      {Role::kViewer, kViewer}, {Role::kOperator, kOperator}, {Role::kAdmin, kAdmin}};
  for (const auto& [role, token] : callers) {
    for (const Route& r : routes) {
      SCOPED_TRACE(std::string(r.method) + " " + r.target + " as role " + std::to_string(static_cast<int>(role)));
      const HttpResponse res = As(token, r.method, r.target, r.body);
      if (role >= r.needs) {
        EXPECT_NE(res.status, 401) << res.body;
        EXPECT_NE(res.status, 403) << res.body;
        EXPECT_NE(res.status, 0);
      } else {
        EXPECT_EQ(res.status, 403);
        EXPECT_EQ(res.body, R"({"success":false,"error":"Forbidden","message":"The token's role does not allow this request"})"
                            "\n");
      }
    }
  }
}

TEST_F(ApiAccessEndToEnd, ATenantTokenReachesOnlyItsTenantThroughAnyHost) {
  const std::pair<std::string, int> hosts[] = {
      {"acme.example", 200}, {"ACME.Example.:8082", 200}, {"acme.example:1", 200},
      {"b.example", 403},    {"acme.example.b.example", 403}, {"test", 403}, {"[::1]:8082", 403}, {"127.0.0.1", 403},
  };
  for (const auto& [host, status] : hosts) {
    SCOPED_TRACE(host);
    const HttpResponse read = As(kAcmeOperator, "GET", "/api/users", {}, host);
    EXPECT_EQ(read.status, status) << read.body;
    const HttpResponse write = As(kAcmeOperator, "POST", "/api/workcodes", R"({"code":"c","name":"n"})", host);
    if (status == 403) {
      EXPECT_EQ(write.status, 403);
      EXPECT_THAT(write.body, HasSubstr(R"("error":"Forbidden","message":"The token does not give access to this tenant")"));
    } else {
      EXPECT_THAT(write.status, testing::AnyOf(201, 409)) << write.body;  // one tenant: created once
    }
  }
  EXPECT_EQ(As(kViewer, "GET", "/api/users", {}, "b.example").status, 200);  // "*" reaches every tenant
}

TEST_F(ApiAccessEndToEnd, MissingMalformedAndUnknownCredentialsGet401) {
  struct Case {
    std::vector<std::string> headers;
    std::string challenge;
    std::string message;
  };
  const Case cases[] = {
      {{}, "Bearer", "API token required"},
      {{"Authorization: Bearer not-a-configured-token"}, R"(Bearer error="invalid_token")", "Invalid API token"},
      {{"Authorization: Basic " + kViewer}, R"(Bearer error="invalid_token")", "Invalid API token"},
      {{"Authorization: Bearer"}, R"(Bearer error="invalid_token")", "Invalid API token"},
      {{"Authorization: Bearer " + kViewer + " x"}, R"(Bearer error="invalid_token")", "Invalid API token"},
      {{"Authorization: Bearer ab\"c"}, R"(Bearer error="invalid_token")", "Invalid API token"},
      {{"Authorization: Bearer " + kViewer, "Authorization: Bearer " + kViewer}, R"(Bearer error="invalid_token")",
       "Invalid API token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers.empty() ? "(none)" : c.headers.front());
    const HttpResponse res = Call(apiPort_, "GET", "/api/users", std::nullopt, "test", {}, "127.0.0.1", c.headers);
    EXPECT_EQ(res.status, 401);
    EXPECT_EQ(res.Header("WWW-Authenticate"), c.challenge);
    EXPECT_EQ(res.Header("Content-Type"), "application/json");
    EXPECT_EQ(res.body, R"({"success":false,"error":"Unauthorized","message":")" + c.message + "\"}\n");
  }
  EXPECT_EQ(Call(apiPort_, "GET", "/api/users", kViewer, "test", {}, "127.0.0.1").status, 200);

  // Open without a token: the health check, a CORS preflight (which allows the header).
  EXPECT_EQ(Call(apiPort_, "GET", "/api/health", std::nullopt).status, 200);
  const HttpResponse preflight =
      Call(apiPort_, "OPTIONS", "/api/users", std::nullopt, "test", {}, "127.0.0.1",
           {"Origin: https://ui.example", "Access-Control-Request-Method: POST",
            "Access-Control-Request-Headers: authorization, content-type"});
  EXPECT_EQ(preflight.status, 204);
  EXPECT_THAT(preflight.Header("Access-Control-Allow-Headers"), HasSubstr("authorization"));
  EXPECT_EQ(server_.Stderr().find("Authorization: Bearer"), std::string::npos);
}

TEST_F(ApiAccessEndToEnd, AnAddressThatKeepsFailingIsHeldOffWith429) {
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Call(apiPort_, "GET", "/api/users", "guess-" + std::to_string(i), "test", {}, "127.0.0.7").status, 401);
  }
  const HttpResponse held = Call(apiPort_, "GET", "/api/users", kAdmin, "test", {}, "127.0.0.7");
  EXPECT_EQ(held.status, 429);
  const int retryAfter = std::stoi(held.Header("Retry-After").empty() ? "0" : held.Header("Retry-After"));
  EXPECT_GE(retryAfter, 1);
  EXPECT_LE(retryAfter, 60);
  EXPECT_EQ(held.body, R"({"success":false,"error":"Too many requests","message":"Too many failed authentication attempts; retry later"})"
                       "\n");
  EXPECT_EQ(Call(apiPort_, "GET", "/api/users", kAdmin, "test", {}, "127.0.0.8").status, 200);  // another address

  ASSERT_TRUE(server_.process().WaitForStderr("API client blocked after repeated authentication failures", 10s));
  const std::string log = server_.Stderr();
  const auto blocked = LinesWith(log, "API client blocked after repeated authentication failures");
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_THAT(blocked[0], AllOf(HasSubstr(" WRN "), HasSubstr("remote=127.0.0.7 "), HasSubstr("failures=10 ")));
  const auto failed = LinesWith(log, "API authentication failed");
  EXPECT_EQ(failed.size(), 10u);
  for (const std::string& line : failed) {
    EXPECT_THAT(line, AllOf(HasSubstr(" WRN "), HasSubstr("remote=127.0.0.7 "), Not(HasSubstr("guess-"))));
  }
}

TEST_F(ApiAccessEndToEnd, EveryChangeAndCommandIsAuditedWithItsTokenAndCommandIDs) {
  const test_support::PushTerminal terminal(server_.orvexPort(), "SN1");
  ASSERT_EQ(terminal.Register().status, 200);

  const HttpResponse reboot = As(kOperator, "POST", "/api/commands/device/SN1/reboot");
  ASSERT_EQ(reboot.status, 200) << reboot.body;
  std::smatch id;
  ASSERT_TRUE(std::regex_search(reboot.body, id, std::regex(R"re("commandId":"([^"]+)")re"))) << reboot.body;
  ASSERT_EQ(As(kAdmin, "POST", "/api/users?createOnDevices=true", R"({"pin":"7","name":"Ann"})").status, 201);
  ASSERT_EQ(As(kViewer, "DELETE", "/api/users/7").status, 403);
  ASSERT_EQ(As(kOperator, "GET", "/api/users").status, 200);  // reads are not audited
  ASSERT_EQ(Call(apiPort_, "DELETE", "/api/users/7", "unknown").status, 401);  // nor unknown callers

  ASSERT_TRUE(server_.process().WaitForStderr("path=/api/users/7 status=403", 10s)) << server_.Stderr();
  const auto audit = LinesWith(server_.Stderr(), "API audit");
  ASSERT_EQ(audit.size(), 3u) << server_.Stderr();
  EXPECT_THAT(audit[0], AllOf(HasSubstr(" INF "),
                              HasSubstr("token=ops role=operator tenant=test method=POST "
                                        "path=/api/commands/device/SN1/reboot status=200 commandIds=[\"" +
                                        id[1].str() + "\"]")));
  EXPECT_THAT(audit[1], AllOf(HasSubstr("token=root role=admin tenant=test method=POST path=/api/users status=201 "
                                        "commandIds=[\""),
                              Not(HasSubstr(id[1].str() + "\""))));
  EXPECT_THAT(audit[2], HasSubstr("token=view role=viewer tenant=test method=DELETE path=/api/users/7 status=403 API"));
}

// The "time" values of an audit listing, in order.
std::vector<std::string> AuditTimes(const std::string& body) {
  std::vector<std::string> times;
  const std::regex time(R"re("time":"([^"]+)")re");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), time); it != std::sregex_iterator(); ++it) {
    times.push_back((*it)[1].str());
  }
  return times;
}

TEST(ApiAuditTrail, IsKeptInTheDatabaseAndReadByAdminsPerTenantNewestFirst) {
  test_support::TempDir dir;
  const std::string tokensFile = dir.WriteFile("tokens.yaml", TokensFileText()).string();
  const test_support::RestServerSettings settings{.args = {"--storage-path", dir.Join("server.db")},
                                                  .env = AuthEnv(tokensFile)};
  std::string listed;
  {
    test_support::RestServer server(settings);
    ASSERT_TRUE(server.up()) << server.Stderr();
    const int port = server.apiPort();
    ASSERT_EQ(Call(port, "POST", "/api/workcodes", kAdmin, "test", R"({"code":"1","name":"n"})").status, 201);
    ASSERT_EQ(Call(port, "POST", "/api/users", kOperator, "test", R"({"pin":"7","name":"Ann"})").status, 201);
    ASSERT_EQ(Call(port, "POST", "/api/users", kAcmeOperator, "acme.example", R"({"pin":"8","name":"Bo"})").status, 201);
    ASSERT_EQ(Call(port, "DELETE", "/api/users/7", kViewer, "test").status, 403);

    EXPECT_EQ(Call(port, "GET", "/api/audit", kOperator, "test").status, 403);  // admins only
    const HttpResponse all = Call(port, "GET", "/api/audit", kAdmin, "test");
    ASSERT_EQ(all.status, 200) << all.body;
    const std::regex records(
        R"re(^\{"success":true,"message":"Audit records retrieved successfully","data":\[)re"
        R"re(\{"time":"[^"]+","token":"view","role":"viewer","tenant":"test","method":"DELETE","path":"/api/users/7","status":403\},)re"
        R"re(\{"time":"[^"]+","token":"ops","role":"operator","tenant":"test","method":"POST","path":"/api/users","status":201\},)re"
        R"re(\{"time":"[^"]+","token":"root","role":"admin","tenant":"test","method":"POST","path":"/api/workcodes","status":201\}\]\}\n$)re");
    EXPECT_TRUE(std::regex_match(all.body, records)) << all.body;
    const std::vector<std::string> times = AuditTimes(all.body);
    ASSERT_EQ(times.size(), 3u);

    struct Case {
      std::string query;
      size_t records;
    };
    const Case cases[] = {
        {"?limit=1", 1},
        {"?from=" + times[1], 2},
        {"?to=" + times[1], 2},
        {"?from=" + times[1] + "&to=" + times[1], 1},
        {"?from=2100-01-01T00:00:00Z", 0},
        {"?from=0001-01-01T00:00:00Z&to=9999-12-31T23:59:59Z&limit=1000", 3},
    };
    for (const Case& c : cases) {
      const HttpResponse r = Call(port, "GET", "/api/audit" + c.query, kAdmin, "test");
      EXPECT_EQ(r.status, 200) << c.query << " " << r.body;
      EXPECT_EQ(AuditTimes(r.body).size(), c.records) << c.query << " " << r.body;
    }
    const HttpResponse acme = Call(port, "GET", "/api/audit", kAdmin, "acme.example");
    EXPECT_THAT(acme.body, AllOf(HasSubstr(R"("token":"acme-ops")"), Not(HasSubstr(R"("tenant":"test")"))));
    for (const char* bad : {"?limit=0", "?limit=1001", "?limit=x", "?from=yesterday", "?to=2026-01-01",
                            "?from=2026-01-02T00:00:00Z&to=2026-01-01T00:00:00Z"}) {
      const HttpResponse r = Call(port, "GET", std::string("/api/audit") + bad, kAdmin, "test");
      EXPECT_EQ(r.status, 400) << bad;
      EXPECT_THAT(r.body, HasSubstr(R"("error":"Invalid request")")) << bad;
    }
    // A path of a hostile length is listed cut, so that a listing stays small.
    const std::string longPath = "/api/users/" + std::string(5000, 'x');
    ASSERT_EQ(Call(port, "DELETE", longPath, kAdmin, "test").status, 404);
    const HttpResponse cut = Call(port, "GET", "/api/audit?limit=1", kAdmin, "test");
    EXPECT_THAT(cut.body, HasSubstr(R"("path":")" + longPath.substr(0, 1024) + R"(...","status":404)"));
    listed = Call(port, "GET", "/api/audit", kAdmin, "test").body;
    EXPECT_EQ(server.Stop(), 0);
  }
  // The trail outlives a restart.
  test_support::RestServer again(settings);
  ASSERT_TRUE(again.up()) << again.Stderr();
  EXPECT_EQ(Call(again.apiPort(), "GET", "/api/audit", kAdmin, "test").body, listed);
  EXPECT_EQ(again.Stop(), 0);
}

TEST(ApiAuditTrail, WithoutStorageThereIsNoTrailToRead) {
  test_support::RestServer server;
  ASSERT_TRUE(server.up()) << server.Stderr();
  const HttpResponse r = Call(server.apiPort(), "GET", "/api/audit", std::nullopt);
  EXPECT_EQ(r.status, 501);
  EXPECT_THAT(r.body, HasSubstr("The audit trail is kept only with durable storage (storage.path)"));
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ApiAccessSettings, AProtectedHealthCheckNeedsAToken) {
  test_support::TempDir dir;
  const std::string tokensFile = dir.WriteFile("tokens.yaml", TokensFileText()).string();
  test_support::RestServer server({.env = AuthEnv(tokensFile, {{"ORVEXREST_SERVER.API.AUTH.PROTECT_HEALTH", "true"}})});
  ASSERT_TRUE(server.up()) << server.Stderr();
  EXPECT_EQ(Call(server.apiPort(), "GET", "/api/health", std::nullopt).status, 401);
  EXPECT_EQ(Call(server.apiPort(), "GET", "/api/health", kViewer).status, 200);
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ApiAccessSettings, AnInvalidTokenEntryStopsTheStart) {
  test_support::RestServer server(
      {.env = {{"ORVEXREST_SERVER.API.AUTH.TOKENS", "[{name: x, sha256: 1234, role: viewer, tenants: '*'}]"}},
       .awaitPorts = false});
  EXPECT_EQ(server.Wait(), 255);
  EXPECT_THAT(server.Stderr(), HasSubstr(R"(entry 1 ("x"): sha256 must be 64 hex digits)"));
}

TEST(ApiAccessSettings, WithAccessControlOffChangesAreAuditedWithoutTokenAndAnOpenListenerIsWarnedAbout) {
  {
    test_support::RestServer server;  // the API on 127.0.0.1
    ASSERT_TRUE(server.up()) << server.Stderr();
    EXPECT_EQ(Call(server.apiPort(), "POST", "/api/workcodes", kAdmin, "test", R"({"code":"1","name":"n"})").status,
              201);
    ASSERT_TRUE(server.process().WaitForStderr("API audit", 10s));
    EXPECT_EQ(server.Stop(), 0);
    const auto audit = LinesWith(server.Stderr(), "API audit");
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_THAT(audit[0], HasSubstr(" INF > tenant=test method=POST path=/api/workcodes status=201 API audit"));
    EXPECT_THAT(server.Stderr(), Not(HasSubstr("without access control")));
  }
  test_support::RestServer open({.env = {{"ORVEXREST_SERVER.API.HOST", "0.0.0.0"}}});
  ASSERT_TRUE(open.up()) << open.Stderr();
  EXPECT_EQ(open.Stop(), 0);
  const auto warning = LinesWith(open.Stderr(), "set server.api.auth.enabled and configure API tokens");
  ASSERT_EQ(warning.size(), 1u) << open.Stderr();
  EXPECT_THAT(warning[0], AllOf(HasSubstr(" WRN "), HasSubstr("host=0.0.0.0 ")));
}

TEST(ApiAccessSettings, ACreatedTokenWorksOnceItsEntryIsConfigured) {
  test_support::TempDir dir;
  const auto created = test_support::ChildProcess::Run(test_support::RestServerOptions(
      {"token", "create", "--name", "ci", "--role", "operator", "--tenant", "Test"}, dir.path()));
  ASSERT_EQ(created.status, 0) << created.err;
  const std::string token = created.out.substr(0, created.out.find('\n'));
  EXPECT_GE(token.size(), 43u);
  EXPECT_THAT(created.out, AllOf(HasSubstr("- name: \"ci\"\n  sha256: " + Sha256Hex(token) + "\n"),
                                 HasSubstr("  role: \"operator\"\n  tenants: [\"Test\"]\n")));
  const std::string tokensFile = dir.WriteFile("tokens.yaml", "tokens:\n" + created.out.substr(token.size() + 1)).string();

  test_support::RestServer server({.config = "logging: {level: trace}\n",
                                   .env = {{"ORVEXREST_SERVER.API.AUTH.ENABLED", "true"},
                                           {"ORVEXREST_SERVER.API.AUTH.TOKENS_FILE", tokensFile}}});
  ASSERT_TRUE(server.up()) << server.Stderr();
  EXPECT_EQ(Call(server.apiPort(), "POST", "/api/users", token, "test", R"({"pin":"1","name":"A"})").status, 201);
  EXPECT_EQ(Call(server.apiPort(), "GET", "/api/users", token, "other").status, 403);
  EXPECT_EQ(Call(server.apiPort(), "GET", "/api/users", std::nullopt).status, 401);
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_THAT(server.Stderr(), AllOf(Not(HasSubstr(token)), Not(HasSubstr(Sha256Hex(token)))));

  const auto refused = test_support::ChildProcess::Run(
      test_support::RestServerOptions({"token", "create", "--name", "x", "--role", "root"}, dir.path()));
  EXPECT_EQ(refused.status, 255);
  EXPECT_THAT(refused.err, HasSubstr(R"(unknown role "root")"));
  EXPECT_EQ(refused.out, "");
}

}  // namespace
}  // namespace app::cmd
