// The CORS layer in front of a handler, as a browser exercises it.
#include "platform/http/cors.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/log/capture_writer.h"
#include "running_server.h"
#include "support/raw_http_client.h"

namespace platform::http {
namespace {

using httptest::LoopbackOptions;
using httptest::RunningServer;
using test_support::RawHttpClient;
using test_support::RequestText;

// One request and the answer expected for it. The two defaulted fields stay empty in rows that
// expect no such header, which includes each refused preflight.
struct CorsCase {
  std::string name;
  std::vector<std::string> origins;  // allowed
  std::string method;
  std::vector<std::string> headers;  // request header lines
  int status;
  bool served;                  // reached the handler
  std::string allowOrigin;      // expected Access-Control-Allow-Origin; empty: absent
  std::string allowMethods = {};
  std::string allowHeaders = {};
};

const std::string kApp = "https://app.example.com";

// Builds the header lines of a preflight. The request-method line is always present, because it is
// what sets a preflight apart from a plain OPTIONS request. An empty origin or header list leaves
// its line out instead of sending it with an empty value.
std::vector<std::string> Preflight(std::string origin, std::string method, std::string headers = {}) {
  std::vector<std::string> lines = {"Access-Control-Request-Method: " + method};
  if (!origin.empty()) lines.push_back("Origin: " + origin);
  if (!headers.empty()) lines.push_back("Access-Control-Request-Headers: " + headers);
  return lines;
}

// A preflight gets 204 and never reaches the handler, whether it is allowed or not; a refusal
// shows only in the missing Access-Control headers, and the browser acts on that. An actual
// request reaches the handler even from a foreign origin, just without the header that would let a
// page read the answer.
TEST(HttpCors, AnswersPreflightsAndMarksActualRequests) {
  const std::vector<CorsCase> cases = {
      {"preflight allowed", {kApp}, "OPTIONS", Preflight(kApp, "put", "Content-Type, authorization"), 204, false,
       kApp, "PUT", "Content-Type, authorization"},
      {"preflight without headers", {kApp}, "OPTIONS", Preflight(kApp, "DELETE"), 204, false, kApp, "DELETE"},
      {"preflight from another origin", {kApp}, "OPTIONS", Preflight("https://evil.example", "GET"), 204, false, ""},
      {"preflight without origin", {kApp}, "OPTIONS", Preflight("", "GET"), 204, false, ""},
      {"preflight for PATCH", {kApp}, "OPTIONS", Preflight(kApp, "PATCH"), 204, false, ""},
      {"preflight with another header", {kApp}, "OPTIONS", Preflight(kApp, "POST", "X-Custom"), 204, false, ""},
      {"preflight, every origin", {"*"}, "OPTIONS", Preflight(kApp, "GET"), 204, false, "*", "GET"},
      {"preflight, every origin by empty list", {}, "OPTIONS", Preflight(kApp, "POST", "Authorization"), 204, false,
       "*", "POST", "Authorization"},
      {"preflight, origin in a list with a pattern", {"https://*.example.org", kApp}, "OPTIONS",
       Preflight(kApp, "GET"), 204, false, kApp, "GET"},
      {"actual allowed", {kApp}, "GET", {"Origin: " + kApp}, 200, true, kApp},
      {"actual from another origin", {kApp}, "POST", {"Origin: https://evil.example"}, 200, true, ""},
      {"actual without origin", {kApp}, "GET", {}, 200, true, ""},
      {"actual PATCH", {kApp}, "PATCH", {"Origin: " + kApp}, 200, true, ""},
      {"OPTIONS that is no preflight", {kApp}, "OPTIONS", {"Origin: " + kApp}, 200, true, kApp},
      {"every origin by star", {"https://x.test", "*"}, "GET", {"Origin: " + kApp}, 200, true, "*"},
      {"every origin by empty list", {}, "GET", {"Origin: " + kApp}, 200, true, "*"},
      {"case-insensitive entry", {"HTTPS://APP.Example.COM"}, "GET", {"Origin: " + kApp}, 200, true, kApp},
      {"pattern match", {"https://*.example.com"}, "GET", {"Origin: https://a.b.example.com"}, 200, true,
       "https://a.b.example.com"},
      {"pattern mismatch", {"https://*.example.com"}, "GET", {"Origin: https://example.org"}, 200, true, ""},
      {"pattern needs both ends", {"https://*.example.com"}, "GET", {"Origin: https://.example.co"}, 200, true,
       ""},
  };
  for (const CorsCase& c : cases) {
    // Each row gets its own counter, layer and server. The counter and the layer are declared
    // before the server, so they are destroyed after it. The counter is atomic because the handler
    // may run on a server thread.
    std::atomic<int> served{0};
    Cors cors(CorsOptions{.allowedOrigins = c.origins, .logger = log::Logger()});
    RunningServer server(LoopbackOptions(), cors.Wrap([&](Request&, Response& res) {
      ++served;
      res.body = "served";
    }));
    auto res = RawHttpClient::Exchange(server.port(), RequestText(c.method, "/api/users", c.headers));
    // The rest of the row dereferences the response, so a failed exchange has to end the test
    // here.
    ASSERT_TRUE(res) << c.name;
    EXPECT_EQ(res->status, c.status) << c.name;
    EXPECT_EQ(served.load(), c.served ? 1 : 0) << c.name;
    EXPECT_EQ(res->Header("Access-Control-Allow-Origin"), c.allowOrigin) << c.name;
    // Credentials only with an echoed origin: browsers refuse them next to the wildcard.
    const bool echoed = !c.allowOrigin.empty() && c.allowOrigin != "*";
    EXPECT_EQ(res->Header("Access-Control-Allow-Credentials"), echoed ? "true" : "") << c.name;
    // Header yields a single value, so a repeated credentials line would pass the check above;
    // counting the lines catches it.
    EXPECT_EQ(res->Headers("Access-Control-Allow-Credentials").size(), echoed ? 1u : 0u) << c.name;
    EXPECT_EQ(res->Header("Access-Control-Allow-Methods"), c.allowMethods) << c.name;
    EXPECT_EQ(res->Header("Access-Control-Allow-Headers"), c.allowHeaders) << c.name;
    EXPECT_FALSE(res->HasHeader("Access-Control-Max-Age")) << c.name;
    EXPECT_FALSE(res->HasHeader("Access-Control-Expose-Headers")) << c.name;
    // Vary is expected in each row, also when the origin is refused or absent. Without it a cache
    // could hand the answer made for one origin to another.
    EXPECT_EQ(res->Header("Vary").starts_with("Origin"), true) << c.name;
  }
}

TEST(HttpCors, LogsItsDecisionsOnlyWhenAskedTo) {
  // The same refused preflight is sent with debug on and off, each time with a fresh capture, so
  // entries from one pass cannot count in the other.
  for (bool debug : {true, false}) {
    auto [logger, capture] = log::NewCaptureLogger();
    Cors cors(CorsOptions{.allowedOrigins = {kApp}, .debug = debug, .logger = logger});
    RunningServer server(LoopbackOptions(), cors.Wrap([](Request&, Response&) {}));
    // Only the arrival of a response matters here. Waiting for it means that the request has been
    // handled before the captured entries are read.
    ASSERT_TRUE(RawHttpClient::Exchange(server.port(),
                                        RequestText("OPTIONS", "/", Preflight("https://evil.example", "GET"))));
    auto entries = capture->WithMessage("CORS preflight aborted: origin not allowed");
    // An assertion rather than an expectation, because entries[0] is read next and needs an
    // element to be there.
    ASSERT_EQ(entries.size(), debug ? 1u : 0u);
    if (debug) {
      EXPECT_EQ(entries[0].level, log::Level::kDebug);
      EXPECT_EQ(entries[0].Field("origin"), "https://evil.example");
    }
  }
}

}  // namespace
}  // namespace platform::http
