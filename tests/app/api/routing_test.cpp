// Routing, CORS, request logging and tenant resolution of the REST API over real sockets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "test_provider.h"

namespace app::api::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(RestRouting, RouterAnswersWhatMatchesNoRoute) {
  // No integration provider is passed here, so the integration routes do not exist and
  // /api/integration/users is an ordinary 404.
  ApiServers api;
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
    const char* location;  // "" when none
  };
  // A trailing slash makes a different path and is not redirected. A known path with the wrong
  // method gives 405 with an empty body. A path that is not in its shortest form is redirected
  // with the query kept: in /api/./users/../devices?x=1 the "." vanishes and "users/.." cancels
  // out, leaving /api/devices?x=1.
  const Case cases[] = {
      {"GET", "/api/users/", 404, "404 page not found\n", ""},
      {"GET", "/api/users/7/fingerprints/", 404, "404 page not found\n", ""},
      {"GET", "/api/nothing", 404, "404 page not found\n", ""},
      {"GET", "/api/integration/users", 404, "404 page not found\n", ""},
      {"PATCH", "/api/users", 405, "", ""},
      {"POST", "/api/health", 405, "", ""},
      {"GET", "/api//users", 301, "", "/api/users"},
      {"GET", "/api/./users/../devices?x=1", 301, "", "/api/devices?x=1"},
  };
  for (const Case& c : cases) {
    HttpResponse res = api.Api(c.method, c.target);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.target;
    // The body of a redirect is not compared; its Location header is what counts.
    if (c.status != 301) {
      EXPECT_EQ(res.body, c.body) << c.method << " " << c.target;
    }
    EXPECT_EQ(res.Header("Location"), c.location) << c.method << " " << c.target;
    if (c.status == 404) {
      EXPECT_THAT(res.Header("Content-Type"), StartsWith("text/plain"));
    }
  }
}

TEST(RestRouting, EveryRequestIsLoggedWithItsOutcome) {
  ApiServers api;
  // The query is part of the request on purpose: the logged path below must come without it.
  HttpResponse res = api.Api("GET", "/api/users/9?verbose=true");
  ASSERT_EQ(res.status, 404);
  auto logged = api.Log().WithMessage("HTTP request");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, platform::log::Level::kInfo);
  EXPECT_EQ(logged[0].Field("method"), "GET");
  EXPECT_EQ(logged[0].Field("path"), "/api/users/9");
  // The client's port differs from run to run, so only the address and the colon are compared.
  EXPECT_THAT(logged[0].Field("remote").value_or(""), StartsWith("127.0.0.1:"));
  EXPECT_EQ(logged[0].Field("status"), "404");
  EXPECT_TRUE(logged[0].HasField("duration"));
}

TEST(RestRouting, TenantIsTheHostNameWithoutPort) {
  ApiServers api;
  const std::string user = R"({"pin":"1","name":"Ann"})";
  // The same PIN is created under two hosts. Both answer 201, since each host is a tenant with its
  // own users.
  ASSERT_EQ(api.Api("POST", "/api/users", user, "acme.example:8082").status, 201);
  ASSERT_EQ(api.Api("POST", "/api/users", user, "[::1]:8082").status, 201);

  struct Case {
    std::optional<std::string_view> host;
    bool sees;
  };
  // The port is dropped whatever its number, letters are compared in lower case and a final dot is
  // ignored, so "ACME.Example." is acme.example. For an IPv6 address the brackets mark where the
  // address ends, so its own colons are not taken for a port.
  const Case cases[] = {{"acme.example", true},   {"acme.example:9999", true}, {"ACME.Example.", true},
                        {"other.example", false}, {"[::1]", true},             {"[::1]:80", true},
                        {"[::2]:8082", false},    {"[fe80::1]:8082", false},   {std::nullopt, false}};
  for (const Case& c : cases) {
    // HTTP/1.0 is used because HTTP/1.1 demands a Host header, and one of the cases sends none.
    HttpResponse res = api.Exchange(api.ApiPort(), RequestWithHost("GET", "/api/users/1", c.host, {}, {}, "HTTP/1.0"));
    EXPECT_EQ(res.status, c.sees ? 200 : 404) << c.host.value_or("(no host)");
  }
  // The tenant id keeps the brackets of the address but not the port.
  EXPECT_EQ(api.Store().GetUsers(api.TenantContext("[::1]")).size(), 1u);

  // A request without Host lands in "local".
  ASSERT_EQ(api.Exchange(api.ApiPort(), RequestWithHost("POST", "/api/users", std::nullopt, R"({"pin":"2","name":"Bo"})",
                                                        {}, "HTTP/1.0"))
                .status,
            201);
  EXPECT_TRUE(api.Store().GetUser(api.TenantContext("local"), "2").has_value());
}

TEST(RestRouting, ReadsOfAnUnknownTenantAnswerAsAnEmptyOneAndCreateNothing) {
  ApiServers api;
  // Asking the store for a tenant by id creates it, so this tenant exists but holds no data. It is
  // the yardstick for the unknown one.
  api.Store().GetTenantStoreByTenantID("empty.example");
  // Deletes and the reboot command are in the list as well: they need something that already
  // exists, so they must not bring a tenant into being either.
  const std::pair<const char*, const char*> reads[] = {
      {"GET", "/api/users"},
      {"GET", "/api/users/1"},
      {"GET", "/api/users/1/fingerprints"},
      {"GET", "/api/users/1/fingerprints/2"},
      {"DELETE", "/api/users/1"},
      {"DELETE", "/api/users/1/fingerprints/2"},
      {"GET", "/api/workcodes"},
      {"GET", "/api/workcodes/W"},
      {"DELETE", "/api/workcodes/W"},
      {"GET", "/api/devices"},
      {"GET", "/api/devices/S"},
      {"POST", "/api/commands/device/S/reboot"},
      {"GET", "/api/commands/status/C"},
      {"GET", "/api/attendance"},
      {"GET", "/api/health"},
  };
  for (const auto& [method, target] : reads) {
    // The two answers are compared with each other and not with fixed texts, so a client cannot
    // tell an unknown tenant from an empty one.
    HttpResponse empty = api.Api(method, target, {}, "empty.example");
    HttpResponse fresh = api.Api(method, target, {}, "fresh.example");
    EXPECT_EQ(fresh.status, empty.status) << method << " " << target;
    EXPECT_EQ(fresh.body, empty.body) << method << " " << target;
  }
  // After all those requests, fresh.example must still be absent from the store.
  EXPECT_THAT(api.Store().GetTenants(), ::testing::ElementsAre("empty.example"));
}

TEST(RestRouting, AHostNameLongerThanADnsNameIsRefusedWithTheErrorEnvelope) {
  ApiServers api;
  // A DNS name has at most 253 characters, so this is the shortest host that is too long.
  const std::string tooLong(254, 'h');
  // The second host is far longer and carries a port, yet it must get the same 400 and not the 431
  // given for oversized headers.
  for (const std::string& host : {tooLong, std::string(30 * 1024, 'h') + ":8082"}) {
    HttpResponse res = api.Api("POST", "/api/users", R"({"pin":"1","name":"Ann"})", host);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.Header("Content-Type"), "application/json");
    EXPECT_EQ(res.body, R"({"success":false,"error":"Invalid request","message":"Invalid host name"})" "\n");
  }
  // At exactly 253 characters the name is accepted. The 404 comes from the user lookup in that
  // tenant, which has no users.
  EXPECT_EQ(api.Api("GET", "/api/users/1", {}, std::string(253, 'h')).status, 404);
}

TEST(RestCors, PreflightIsAnsweredByTheCorsLayerAlone) {
  // One origin is listed in full and one as a pattern for subdomains, so both kinds of match are
  // covered.
  ApiServers api(nullptr, {"https://app.example", "https://*.acme.example"});
  struct Case {
    const char* origin;
    const char* method;
    const char* headers;
    bool allowed;
  };
  // Origins match without regard to case but are echoed just as the client wrote them, so
  // APP.EXAMPLE comes back in capitals. An allowed origin is not enough by itself: PATCH and
  // X-Secret are refused although the origin is listed.
  const Case cases[] = {
      {"https://app.example", "POST", "Content-Type", true},
      {"https://APP.EXAMPLE", "DELETE", "", true},
      {"https://hr.acme.example", "PUT", "authorization, content-type", true},
      {"https://evil.example", "POST", "", false},
      {"https://app.example", "PATCH", "", false},
      {"https://app.example", "GET", "X-Secret", false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines{std::string("Origin: ") + c.origin,
                                   std::string("Access-Control-Request-Method: ") + c.method};
    // An empty string in the table means the header is not sent at all, which differs from sending
    // it empty.
    if (*c.headers != '\0') lines.push_back(std::string("Access-Control-Request-Headers: ") + c.headers);
    HttpResponse res = api.Api("OPTIONS", "/api/users", {}, kTenant, lines);
    // A refused preflight has the same status as an accepted one. The refusal lies in the missing
    // headers, which a browser reads as a no.
    EXPECT_EQ(res.status, 204) << c.origin << " " << c.method;
    EXPECT_EQ(res.body, "");
    EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), c.allowed ? c.origin : "") << c.origin << " " << c.method;
    EXPECT_EQ(res.Header("Access-Control-Allow-Credentials"), c.allowed ? "true" : "");
  }
  EXPECT_EQ(api.Log().Count("HTTP request"), 0u) << "preflights are neither logged nor routed";
}

TEST(RestCors, ActualRequestsCarryCorsHeadersOnlyForAllowedOrigins) {
  struct Case {
    std::vector<std::string> origins;
    const char* origin;
    const char* allowOrigin;  // "" when no CORS headers are expected
  };
  // An empty list of origins acts like "*". With "*" the answer is the wildcard itself, while a
  // listed or pattern-matched origin is echoed back.
  const Case cases[] = {
      {{"*"}, "https://anywhere.example", "*"},
      {{}, "https://anywhere.example", "*"},
      {{"https://app.example"}, "https://app.example", "https://app.example"},
      {{"https://*.acme.example"}, "https://hr.acme.example", "https://hr.acme.example"},
      {{"https://app.example"}, "https://evil.example", ""},
  };
  for (const Case& c : cases) {
    // Each case starts its own servers, because the origins are fixed at construction. It also
    // gives each case an empty log, so the count below can be exactly 1.
    ApiServers api(nullptr, c.origins);
    HttpResponse res = api.Api("GET", "/api/health", {}, kTenant, {std::string("Origin: ") + c.origin});
    EXPECT_EQ(res.status, 200) << c.origin << ": served either way";
    EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), c.allowOrigin) << c.origin;
    // Credentials only next to an echoed origin: browsers refuse them with the wildcard.
    const bool echoed = *c.allowOrigin != '\0' && std::string_view(c.allowOrigin) != "*";
    EXPECT_EQ(res.Header("Access-Control-Allow-Credentials"), echoed ? "true" : "") << c.origin;
    // Vary is expected even for a refused origin and for the wildcard. Without it a shared cache
    // could hand the answer made for one origin to another.
    EXPECT_THAT(res.Headers("Vary"), ::testing::Contains("Origin")) << c.origin;
    EXPECT_EQ(api.Log().Count("HTTP request"), 1u);

    // A preflight from the same origin follows the same rule.
    HttpResponse pre = api.Api("OPTIONS", "/api/users", {}, kTenant,
                               {std::string("Origin: ") + c.origin, "Access-Control-Request-Method: POST"});
    EXPECT_EQ(pre.status, 204) << c.origin;
    EXPECT_EQ(pre.Header("Access-Control-Allow-Origin"), c.allowOrigin) << c.origin;
    EXPECT_EQ(pre.Header("Access-Control-Allow-Credentials"), echoed ? "true" : "") << c.origin;
  }
}

TEST(RestServerLifecycle, ShutdownStopsAnEnabledIntegrationFirst) {
  for (bool enabled : {true, false}) {
    // The provider reports itself enabled or disabled, and only an enabled one may be stopped.
    auto provider = std::make_shared<TestProvider>(enabled);
    ApiServers api(provider);
    EXPECT_EQ(api.Api("GET", "/api/health").status, 200);
    // Stop returns an error that tests as false when there is none, so this expects a shutdown
    // without an error.
    EXPECT_FALSE(api.Stop()) << "graceful shutdown";
    EXPECT_EQ(provider->Stops(), enabled ? 1 : 0);
    // After a shutdown, Start returns this text as its normal result, so it does not point to a
    // failure.
    EXPECT_EQ(api.ApiStartResult().Text(), "http: Server closed");
  }
}

TEST(RestServerLifecycle, StartFailsWhenThePortIsTaken) {
  ApiServers running;
  storage::Manager store(platform::log::Logger{});
  config::Config cfg;
  cfg.Server.API.Host = "127.0.0.1";
  // The first server holds this port for the whole test, so the second cannot bind to it.
  cfg.Server.API.Port = running.ApiPort();
  auto second = Server::NewServer(cfg, store, running.Facade(), platform::log::Logger{}, nullptr);
  platform::Error err = second->Start();
  EXPECT_THAT(err.Text(), HasSubstr("address already in use"));
  // The port stays 0 after a failed start, so a caller cannot mistake the configured number for
  // one being served.
  EXPECT_EQ(second->Port(), 0);
}

TEST(RestServerLifecycle, AShutdownBeforeStartEndsThatStartWithoutServing) {
  ApiServers running;
  storage::Manager store(platform::log::Logger{});
  config::Config cfg;
  cfg.Server.API.Host = "127.0.0.1";
  // Port 0 lets the system pick a free port. A server that had really started listening would
  // report a number other than 0, which gives the last check its meaning.
  cfg.Server.API.Port = 0;
  auto rest = Server::NewServer(cfg, store, running.Facade(), platform::log::Logger{}, nullptr);
  // There is nothing to close yet, but the shutdown is remembered, so the Start that follows
  // returns at once instead of blocking the test.
  EXPECT_FALSE(rest->Shutdown(platform::Context::Background()));
  EXPECT_EQ(rest->Start().Text(), "http: Server closed") << "as after any Shutdown";
  EXPECT_EQ(rest->Port(), 0);
}

}  // namespace
}  // namespace app::api::testing
