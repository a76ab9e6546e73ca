// How the REST API bounds what one request can cost: the body limit (answered in the JSON
// envelope by the HTTP core itself), lists streamed batch by batch with the bytes a whole
// list would have had, and the handlers that grow with a request on the worker pool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "app/api/handlers/server.h"
#include "app/api/response/response.h"
#include "app/api/routes.h"
#include "platform/http/router.h"

namespace app::api::testing {
namespace {

using ::testing::StartsWith;

// This is the limit that applies when a test does not change the configuration: 1024 * 1024 bytes.
// The messages below spell out the same number.
constexpr size_t kDefaultLimit = 1048576;

// A user creation whose body is exactly bodyBytes long.
std::string UserBodyOfSize(size_t bodyBytes) {
  const std::string head = R"({"pin":"big","name":")";
  const std::string tail = R"("})";
  // The fixed parts take 21 and 2 bytes, so a body of 100 bytes carries a name of 77 letters. A
  // bodyBytes below 23 would make the unsigned subtraction wrap around.
  return head + std::string(bodyBytes - head.size() - tail.size(), 'n') + tail;
}

TEST(RestSizes, ABodyOverTheLimitIsRefusedWithTheErrorEnvelope) {
  ApiServers api;
  // Exactly at the limit is accepted.
  EXPECT_EQ(api.Api("POST", "/api/users", UserBodyOfSize(kDefaultLimit)).status, 201);

  // One byte more than the accepted body is enough to be refused, so the limit itself still counts
  // as allowed.
  HttpResponse over = api.Api("POST", "/api/users", UserBodyOfSize(kDefaultLimit + 1));
  ExpectError(over, 413, "Request too large", "Request body is larger than 1048576 bytes");
  EXPECT_EQ(over.Header("Content-Type"), "application/json");

  // A chunked body is cut off at the limit as well.
  std::string chunked = RequestWithHost("PUT", "/api/users/big", kTenant, {}, {"Transfer-Encoding: chunked"});
  // The piece is 64 KiB, which is 10000 in hexadecimal, the size written before each chunk below.
  // The two must be changed together or the request is malformed.
  const std::string piece(64 * 1024, 'x');
  // The loop runs while sent is at most the limit, which gives 17 pieces or 1114112 bytes. With 16
  // the body would be exactly at the limit and would pass.
  for (size_t sent = 0; sent <= kDefaultLimit; sent += piece.size()) {
    chunked += "10000\r\n" + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  ExpectError(api.Exchange(api.ApiPort(), chunked), 413, "Request too large",
              "Request body is larger than 1048576 bytes");
}

TEST(RestSizes, TheLimitComesFromTheConfiguration) {
  // The callback changes the configuration the servers are built with, so the limit is 100 bytes
  // from the first request on.
  ApiServers api(nullptr, {"*"}, [](config::Config& cfg) { cfg.Server.API.MaxBodyBytes = 100; });
  EXPECT_EQ(api.Api("POST", "/api/users", UserBodyOfSize(100)).status, 201);
  // The body is nothing but spaces and so not valid JSON. Getting 413 and not 400 shows that the
  // size is judged before the content.
  ExpectError(api.Api("POST", "/api/workcodes", std::string(101, ' ')), 413, "Request too large",
              "Request body is larger than 100 bytes");
}

TEST(RestSizes, TheCoresOwnRepliesAreInTheErrorEnvelope) {
  ApiServers api;
  struct Case {
    std::string request;
    int status;
    std::string error;
    std::string message;
  };
  // Both requests are written out by hand and fail before any handler is chosen: one has a
  // Content-Length that is not a number, the other a header field of 70 KiB.
  const std::vector<Case> cases = {
      {"GET /api/health HTTP/1.1\r\nHost: a\r\nContent-Length: x\r\n\r\n", 400, "Invalid request",
       "Malformed HTTP request"},
      {"GET /api/health HTTP/1.1\r\nHost: a\r\nX-Big: " + std::string(70 * 1024, 'h') + "\r\n\r\n", 431,
       "Request too large", "Request header fields are too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    HttpResponse res = api.Exchange(api.ApiPort(), c.request);
    ExpectError(res, c.status, c.error, c.message);
    EXPECT_EQ(res.Header("Content-Type"), "application/json");
  }
}

// The body RespondWithJSON gives for the whole list: what the API answered before lists
// were streamed.
template <class T>
std::string WholeListBody(std::string message, std::vector<T> list) {
  // The response belongs to no connection, so this yields the complete document at once, including
  // the final newline.
  platform::http::Response res;
  response::RespondWithJSON(res, 200, response::SuccessResponse<std::vector<T>>{true, std::move(message), std::move(list)});
  return res.body;
}

TEST(RestSizes, ListsAreStreamedWithTheBytesOfTheWholeList) {
  ApiServers api;
  const platform::Context ctx = api.TenantContext();
  // More records than one batch of the stream holds.
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    model::User user;
    user.PIN = n;
    // Names and workcodes contain characters that need escaping, so a streamed list that skipped
    // the escaping would differ from the expected bytes.
    user.Name = "Name <" + n + ">";
    user.Password = "secret";
    user.AssignedDeviceSNs = {"S" + n};
    api.Store().AddOrUpdateUser(ctx, user);
    // Every odd workcode has an empty description, so items of different shape follow each other
    // in the list.
    api.Store().AddOrUpdateWorkcode(ctx, n, "Work & " + n, i % 2 ? "" : "d");
    model::Fingerprint fp;
    // All the fingerprints go to the one PIN "1" and differ in FingerID, which makes the listing
    // of a single user long enough to need several batches.
    fp.PIN = "1";
    fp.FingerID = i;
    fp.Template = "T" + n;
    api.Store().AddOrUpdateFingerprint(ctx, fp);
  }
  for (int i = 0; i < 20; ++i) api.Store().UpdateDevice(ctx, "DEV" + std::to_string(i), model::DeviceInfo{}, true);

  struct Case {
    std::string target;
    std::string expected;
  };
  // The expected bodies are taken from the store before any request is sent, so order and content
  // both come from the same data. Attendance has no records and checks that an empty stream still
  // gives a complete document with [].
  const std::vector<Case> cases = {
      {"/api/users", WholeListBody("Users retrieved successfully", api.Store().GetUsers(ctx))},
      {"/api/workcodes", WholeListBody("Workcodes retrieved successfully", api.Store().GetWorkcodes(ctx))},
      {"/api/devices", WholeListBody("Devices retrieved successfully", api.Store().GetDevices(ctx))},
      {"/api/users/1/fingerprints",
       WholeListBody("Fingerprints retrieved successfully", api.Store().GetUserFingerprints(ctx, "1"))},
      {"/api/attendance", WholeListBody("Attendance records retrieved successfully",
                                        std::vector<model::AttendanceRecord>{})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpResponse res = api.Api("GET", c.target);
    EXPECT_EQ(res.status, 200);
    EXPECT_TRUE(res.chunked);
    // The length is not known when the first batch goes out, so the answer is sent in chunks, and
    // HTTP does not allow a Content-Length next to those.
    EXPECT_FALSE(res.HasHeader("Content-Length"));
    EXPECT_EQ(res.Header("Content-Type"), "application/json");
    EXPECT_EQ(res.body, c.expected);
  }
  // This checks the expected text itself. Without it a password written by both ways of answering
  // would go unnoticed, since the two would still match.
  EXPECT_THAT(WholeListBody("Users retrieved successfully", api.Store().GetUsers(ctx)),
              ::testing::Not(::testing::HasSubstr("secret")));
}

TEST(RestSizes, HealthIsAnsweredWhileALargeListingWaitsForItsClient) {
  ApiServers api;
  const platform::Context ctx = api.TenantContext();
  constexpr int kUsers = 20000;  // about 10 MB of JSON, far more than the socket buffers hold
  for (int i = 0; i < kUsers; ++i) {
    model::User user;
    user.PIN = std::to_string(i);
    user.Name = std::string(500, 'n');
    api.Store().AddOrUpdateUser(ctx, user);
  }
  // This client stays connected until the end of the test, so the listing is still unfinished
  // while the requests below run.
  RawHttpClient stalled(api.ApiPort());
  ASSERT_TRUE(stalled.connected());
  ASSERT_TRUE(stalled.Send(RequestWithHost("GET", "/api/users", kTenant)));
  EXPECT_FALSE(stalled.ReadAvailable(std::chrono::milliseconds(200)).empty());  // it has begun, then waits

  // Other requests go on meanwhile, on this and on new connections.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(api.Api("GET", "/api/health").status, 200);
  // A write to the same users must succeed as well. It would hang if the listing kept the users
  // locked while waiting for its slow client.
  EXPECT_EQ(api.Api("POST", "/api/users", R"({"pin":"new","name":"N"})").status, 201);
}

TEST(RestSizes, HandlersThatGrowWithTheRequestRunOnTheWorkerPool) {
  ApiServers api;
  // The handlers and the router are put together by hand because no request is served here. The
  // test only asks the classifier where each one would run.
  handlers::Server h(api.Store(), api.Facade(), platform::log::Logger(), nullptr);
  platform::http::Router router;
  registerRoutes(router, h);
  const platform::http::Classifier classify = router.AsClassifier();
  struct Case {
    const char* method;
    const char* path;
    platform::http::Dispatch where;
  };
  using platform::http::Dispatch;
  // Requests that carry a record in their body, and lists of any length, go to the worker pool.
  // Requests for one record, a delete and the health check do a small, fixed amount of work and
  // stay inline. The path decides as much as the method: /api/users is a worker request,
  // /api/users/7 is not.
  const Case cases[] = {
      {"POST", "/api/users", Dispatch::kWorker},
      {"PUT", "/api/users/7", Dispatch::kWorker},
      {"POST", "/api/workcodes", Dispatch::kWorker},
      {"PUT", "/api/workcodes/W", Dispatch::kWorker},
      {"GET", "/api/users", Dispatch::kWorker},
      {"GET", "/api/workcodes", Dispatch::kWorker},
      {"GET", "/api/devices", Dispatch::kWorker},
      {"GET", "/api/users/7/fingerprints", Dispatch::kWorker},
      {"GET", "/api/attendance", Dispatch::kWorker},
      {"GET", "/api/health", Dispatch::kInline},
      {"GET", "/api/users/7", Dispatch::kInline},
      {"DELETE", "/api/workcodes/W", Dispatch::kInline},
  };
  for (const Case& c : cases) {
    // Method and path are all that is filled in, so the choice cannot depend on headers or on the
    // body.
    platform::http::Request req;
    req.method = c.method;
    req.path = c.path;
    EXPECT_EQ(classify(req), c.where) << c.method << " " << c.path;
  }
}

}  // namespace
}  // namespace app::api::testing
