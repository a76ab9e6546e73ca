// The router: path variables, methods, registration order, path cleaning, 404 and 405.
#include "platform/http/router.h"

#include <gtest/gtest.h>

#include "running_server.h"
#include "support/raw_http_client.h"

namespace platform::http {
namespace {

using httptest::LoopbackOptions;
using httptest::RunningServer;
using test_support::RawHttpClient;
using test_support::RequestText;

// Answers with the route's name and its path variables.
Handler Named(std::string name) {
  // The name is captured by copy because the returned handler runs long after Named has returned
  // and its parameter is gone.
  return [name](Request& req, Response& res) {
    res.body = name;
    // Every variable adds a space, its name, "=" and its value, in the order of pathVars. A
    // request for /api/users/7/fingerprints/3 thus gives "get-fingerprint pin=7 fingerId=3", which
    // lets the test check the chosen route and its captures in a single string.
    for (Field f : req.pathVars) res.body += " " + std::string(f.name) + "=" + std::string(f.value);
  };
}

class HttpRouter : public ::testing::Test {
 protected:
  // Handle returns an Error that tests true on failure, so EXPECT_FALSE here means the route was
  // accepted. The order matters: the cases below depend on {pin} being registered before the
  // literal "me".
  HttpRouter() {
    EXPECT_FALSE(router_.Handle("GET", "/api/health", Named("health")));
    EXPECT_FALSE(router_.Handle("GET", "/api/users", Named("list-users")));
    EXPECT_FALSE(router_.Handle("POST", "/api/users", Named("create-user")));
    EXPECT_FALSE(router_.Handle("GET", "/api/users/{pin}", Named("get-user")));
    // Registering a route that an earlier one already covers is not an error; it just gets no
    // requests, and its name must not show up in an answer.
    EXPECT_FALSE(router_.Handle("GET", "/api/users/me", Named("shadowed")));
    EXPECT_FALSE(router_.Handle("GET", "/api/users/{pin}/fingerprints/{fingerId}", Named("get-fingerprint")));
    EXPECT_FALSE(router_.Handle("POST", "/api/slow", Named("slow"), Dispatch::kWorker));
    // An empty method stands for every method: both PUT and GET on this path are expected to reach
    // it.
    EXPECT_FALSE(router_.Handle("", "/iclock/cdata", Named("any-method")));
    server_ = std::make_unique<RunningServer>(LoopbackOptions(), router_.AsHandler(), router_.AsClassifier());
  }

  // Declared before server_ so that it is destroyed after it: the server's destructor shuts down
  // and waits for Start while the router behind its handler still exists.
  Router router_;
  std::unique_ptr<RunningServer> server_;
};

struct RouteCase {
  std::string method;
  std::string target;
  int status;
  std::string body;
  // Empty by default, so rows that are not redirects also check that no Location is sent.
  std::string location = {};
};

TEST_F(HttpRouter, AnswersByPathAndMethod) {
  // In the redirect rows the Location keeps the query and the original escapes. For
  // /api/x%20y/../a%3Fb the ".." drops "x%20y" and %3F stays escaped, since a bare "?" would begin
  // a query.
  const std::vector<RouteCase> cases = {
      {"GET", "/api/users", 200, "list-users"},
      {"POST", "/api/users", 200, "create-user"},
      {"GET", "/api/users/42", 200, "get-user pin=42"},
      {"GET", "/api/users/me", 200, "get-user pin=me"},  // the earlier route wins
      {"GET", "/api/users/a%20b", 200, "get-user pin=a b"},
      {"GET", "/api/users/7/fingerprints/3?x=1", 200, "get-fingerprint pin=7 fingerId=3"},
      {"PUT", "/iclock/cdata?SN=1", 200, "any-method"},
      {"GET", "/iclock/cdata", 200, "any-method"},
      {"POST", "/api/slow", 200, "slow"},
      {"GET", "/api/users/", 404, "404 page not found\n"},  // a trailing slash is another path
      {"GET", "/api/users/7/fingerprints", 404, "404 page not found\n"},
      {"GET", "/api/nothing", 404, "404 page not found\n"},
      {"GET", "/", 404, "404 page not found\n"},
      {"PATCH", "/api/users", 405, ""},
      {"DELETE", "/api/health", 405, ""},
      {"GET", "/api//users?x=1", 301, "", "/api/users?x=1"},
      {"GET", "/api/./users", 301, "", "/api/users"},
      {"GET", "/api/users/../health", 301, "", "/api/health"},
      {"GET", "/api/users/./", 301, "", "/api/users/"},
      {"GET", "/../api/health", 301, "", "/api/health"},
      {"GET", "/api/x%20y/../a%3Fb", 301, "", "/api/a%3Fb"},
  };
  // One connection serves the whole table, so the 301, 404 and 405 replies must also leave it
  // usable for the next row.
  RawHttpClient client(server_->port());
  for (const RouteCase& c : cases) {
    ASSERT_TRUE(client.Send(RequestText(c.method, c.target)));
    auto res = client.ReadResponse();
    ASSERT_TRUE(res) << c.method << " " << c.target;
    EXPECT_EQ(res->status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(res->body, c.body) << c.method << " " << c.target;
    EXPECT_EQ(res->Header("Location"), c.location) << c.method << " " << c.target;
    if (c.status == 404) {
      EXPECT_EQ(res->Header("Content-Type"), "text/plain; charset=utf-8");
    }
  }
}

// Calls Classify directly, without sending requests. Only a request that really reaches the worker
// route may be sent to the pool; replies the router makes itself stay inline.
TEST_F(HttpRouter, ClassifiesRequestsByTheirRoute) {
  Request req;
  req.method = "POST";
  req.path = "/api/slow";
  EXPECT_EQ(router_.Classify(req), Dispatch::kWorker);
  req.method = "GET";  // 405: answered by the router itself
  EXPECT_EQ(router_.Classify(req), Dispatch::kInline);
  req.path = "/api//slow";  // redirected
  req.method = "POST";
  EXPECT_EQ(router_.Classify(req), Dispatch::kInline);
}

TEST(HttpRouterPatterns, MalformedPatternsAreRefused) {
  Router router;
  // In turn: no leading slash, an empty variable name, a brace not closed, a brace not opened,
  // nested braces, and an empty pattern. Handle must return an error for each.
  for (const char* pattern : {"api/users", "/api/{}", "/api/{pin", "/api/pin}", "/api/{a{b}}", ""}) {
    EXPECT_TRUE(router.Handle("GET", pattern, Named("x"))) << pattern;
  }
}

}  // namespace
}  // namespace platform::http
