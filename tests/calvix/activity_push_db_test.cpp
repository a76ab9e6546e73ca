/*
 * Runs PushAttendanceLogs against a real database holding the terminal and a local HTTP server
 * that records what arrives. A test adjusts config_, calls Push, which builds a client and sends
 * punches one by one, then compares the returned error, the recorded requests and the captured log
 * entries. The schema and the admin pool are shared by the suite, while the server, config and
 * captures belong to one test. The process-wide default logger is swapped during a test and has to
 * be put back afterwards.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "hr_database.h"
#include "model/unregistered_punches.h"
#include "platform/log/capture_writer.h"
#include "support/recording_http_server.h"

namespace calvix {
namespace {

using namespace std::chrono_literals;
using test_support::RecordedRequest;

// Builds a record with just the four values set here; other fields keep their defaults. Status and
// workcode are the raw values, before the push turns them into form fields.
model::AttendanceRecord Punch(std::string pin, int64_t status, int64_t workcode,
                              int64_t unix = 1740824100 /* 2025-03-01T10:15:00Z */) {
  model::AttendanceRecord r;
  r.PIN = std::move(pin);
  r.DateTime = platform::Time::FromUnix(unix);
  r.Status = status;
  r.Workcode = workcode;
  return r;
}

// The tenant "push" with the terminal SN-PUSH-1 (identifier 42), a recording endpoint,
// and captured application and default-logger output.
class CalvixPush : public test_support::MariaDbTest {
 protected:
  // Runs once before the suite's tests. Without a server or a pool it returns early and leaves
  // admin_ null, so the tear-down has nothing to drop. The row inserted here is what lets
  // SN-PUSH-1 resolve to 42 in the request bodies.
  static void SetUpTestSuite() {
    auto server = testing::FixtureServer();
    if (!server) return;
    admin_ = testing::AdminPool(*server);
    if (!admin_) return;
    const std::string db = testing::CreateHrSchema(*admin_, "push");
    testing::Exec(*admin_, "INSERT INTO " + db + ".dispositivo VALUES (42, 'SN-PUSH-1')");
  }

  static void TearDownTestSuite() {
    if (admin_) testing::DropHrSchemas(*admin_, {"push"});
    // The static pool would otherwise live until the process exits.
    admin_.reset();
  }

  void SetUp() override {
    MariaDbTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it must be
    // checked here. Leaving now keeps capture_ null, which TearDown relies on.
    if (IsSkipped() || HasFatalFailure()) return;
    std::tie(logger_, capture_) = platform::log::NewCaptureLogger();
    // Must be read before SetDefault below, or the logger to restore would be lost.
    savedDefault_ = platform::log::Default();
    std::tie(std::ignore, defaultCapture_) = platform::log::NewCaptureLogger();
    // The debug level is needed because "Registering activity" is expected at that level.
    platform::log::SetDefault(platform::log::Logger({defaultCapture_}, {.level = platform::log::Level::kDebug}));
    config_ = testing::ConfigFor(server());
    // {tenant} is replaced by the tenant ID and "new" is appended, so the tests expect
    // /push/activity/new.
    config_.LogPushURLTemplate = http_.BaseURL() + "/{tenant}/activity/";
    // Keeps retries quick yet long enough to measure; an empty setting would mean 5s.
    config_.LogPushRetryDelay = "100ms";
    config_.LogPushTimeout = "5s";
  }

  void TearDown() override {
    // A null capture_ means SetUp stopped before saving the default logger; restoring then would
    // install the empty savedDefault_.
    if (capture_) platform::log::SetDefault(savedDefault_);
    MariaDbTest::TearDown();
  }

  // Builds a new client from the current config_ on each call, so a test can change settings
  // between pushes. The result converts to false on success. A client that could not be created
  // gives the error "no client", so tests expecting success fail as well.
  platform::Error Push(const std::vector<model::AttendanceRecord>& records, const std::string& sn = "SN-PUSH-1",
                       const platform::Context& ctx = platform::Context::Background()) {
    auto client = testing::MustCreate(config_, logger_);
    if (!client) return platform::Error::New("no client");
    return client->PushAttendanceLogs(ctx, "push", sn, records);
  }

  // Returns the attempt numbers of the retry warnings in the order logged, which lets a test check
  // count and numbering together. An entry without the field yields "?" and so cannot match an
  // expected list.
  std::vector<std::string> Attempts() const {
    std::vector<std::string> out;
    for (const auto& e : capture_->WithMessage("Failed to register activity, retrying...")) {
      EXPECT_EQ(e.level, platform::log::Level::kWarn);
      out.push_back(e.Field("attempt").value_or("?"));
    }
    return out;
  }

  static inline std::shared_ptr<platform::mysql::Pool> admin_;
  // The test framework creates a new fixture object per test, so recorded requests start empty
  // each time.
  test_support::RecordingHttpServer http_;
  ClientConfig config_;
  platform::log::Logger logger_;
  // Also tells TearDown whether SetUp ran to its end.
  std::shared_ptr<platform::log::CaptureWriter> capture_;
  // Kept apart from capture_ so a test can tell which of the two loggers received an entry.
  std::shared_ptr<platform::log::CaptureWriter> defaultCapture_;
  platform::log::Logger savedDefault_;
};

TEST_F(CalvixPush, EachPunchIsOneFormPostOverAReusedConnection) {
  // The values cover the mappings: status 0 is sent as access 1 while 1 and 4 pass unchanged, and
  // workcode 0 is sent as 65535 while 7 passes unchanged. The third PIN needs form encoding: "a
  // b&c" becomes "a+b%26c".
  const std::vector<model::AttendanceRecord> records = {Punch("1001", 0, 0), Punch("1002", 1, 7),
                                                        Punch("a b&c", 4, 0, 1700000000)};
  ASSERT_FALSE(Push(records));

  auto requests = http_.Requests();
  // Fatal on purpose: the loop below indexes the three expected bodies by the number of requests
  // received.
  ASSERT_EQ(requests.size(), 3u);
  // Whole bodies are compared, so the order of the form fields is fixed too.
  const char* bodies[] = {
      "access=1&dispositivo_id=42&id_user=1001&ts=1740824100&workcode=65535",
      "access=1&dispositivo_id=42&id_user=1002&ts=1740824100&workcode=7",
      "access=4&dispositivo_id=42&id_user=a+b%26c&ts=1700000000&workcode=65535",
  };
  for (size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].target, "/push/activity/new");
    EXPECT_EQ(requests[i].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[i].body, bodies[i]);
  }
  EXPECT_EQ(http_.Connections(), 1u) << "one kept-alive connection serves every request";

  auto called = capture_->WithMessage("CalvixClient: PushAttendanceLogs called (to be implemented)");
  ASSERT_EQ(called.size(), 1u);
  // Fields are compared as an ordered list of text pairs, so renaming or reordering a log field
  // breaks this check.
  EXPECT_EQ(called[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                  {"tenant", "push"}, {"deviceSN", "SN-PUSH-1"}, {"count", "3"}}));
  auto finished = capture_->WithMessage("Finished CalvixClient.PushAttendanceLogs");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].Field("total_logs_processed"), "3");

  // "Registering activity" goes to the process-wide default logger only.
  EXPECT_EQ(capture_->Count("Registering activity"), 0u);
  auto registering = defaultCapture_->WithMessage("Registering activity");
  ASSERT_EQ(registering.size(), 3u);
  EXPECT_EQ(registering[0].level, platform::log::Level::kDebug);
  // The entry carries the converted values: the first punch has workcode 0 and status 0, but 65535
  // and 1 are logged.
  EXPECT_EQ(registering[0].fields, (std::vector<std::pair<std::string, std::string>>{{"tenant", "push"},
                                                                                     {"deviceSN", "SN-PUSH-1"},
                                                                                     {"userPIN", "1001"},
                                                                                     {"workCode", "65535"},
                                                                                     {"access", "1"}}));
}

// Joining the base URL and "new" must give exactly one slash in both forms. Both pushes go to the
// same server, so their requests add up to two.
TEST_F(CalvixPush, BaseURLWithOrWithoutTrailingSlashReachesNew) {
  for (const char* tail : {"/{tenant}/activity/", "/{tenant}/activity"}) {
    config_.LogPushURLTemplate = http_.BaseURL() + tail;
    ASSERT_FALSE(Push({Punch("1", 1, 1)}));
  }
  auto requests = http_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/push/activity/new");
  EXPECT_EQ(requests[1].target, "/push/activity/new");
}

// Only 200 is success. Every failed attempt is warned about with its number (the last
// one too), attempts are paced by the retry delay, and the record's failure is logged
// once and returned.
TEST_F(CalvixPush, NonOkAnswersAreRetriedThenReported) {
  struct Case {
    int status;
    int retryCount;
    size_t requests;
  };
  // The expected requests are one first attempt plus the retries: 2 gives 3, 0 gives 1, 1 gives 2.
  // A negative count acts like 0, so -1 still sends once. The 201 and 204 rows show that other 2xx
  // answers count as failures.
  for (const Case& c : {Case{500, 2, 3}, Case{201, 0, 1}, Case{204, 1, 2}, Case{500, -1, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.status << " with " << c.retryCount << " retries");
    // A server per case keeps requests of earlier cases out of the count.
    test_support::RecordingHttpServer http;
    http.SetStatus(c.status);
    config_.LogPushURLTemplate = http.BaseURL() + "/{tenant}/activity/";
    config_.LogPushRetryCount = c.retryCount;
    // The capture lives for the whole test, so entries of the previous case must go before the
    // exact counts below.
    capture_->Clear();

    platform::Error err = Push({Punch("1001", 0, 0)});
    EXPECT_EQ(err.Text(), fmt::format("request failed with status code: {}", c.status));
    auto requests = http.Requests();
    ASSERT_EQ(requests.size(), c.requests);
    // Starts at the second request and compares it with the one before; with a single attempt
    // there is no pause to measure.
    for (size_t i = 1; i < requests.size(); ++i) {
      EXPECT_GE(requests[i].received - requests[i - 1].received, 100ms) << "a pause between attempts";
    }
    // Attempts are numbered from 1, so three requests must give "1", "2", "3".
    std::vector<std::string> expectedAttempts;
    for (size_t i = 1; i <= c.requests; ++i) expectedAttempts.push_back(std::to_string(i));
    EXPECT_EQ(Attempts(), expectedAttempts);
    auto failed = capture_->WithMessage("Failed to register activity after all retries");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, platform::log::Level::kError);
    EXPECT_EQ(failed[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                    {"error", err.Text()}, {"deviceSN", "SN-PUSH-1"}, {"userPIN", "1001"}}));
  }
}

TEST_F(CalvixPush, AFailedRecordDoesNotStopTheOthers) {
  // The trailing & keeps the match to PIN 2 exactly; without it a PIN such as 20 would match too.
  http_.SetResponder([](const RecordedRequest& r) { return r.body.find("id_user=2&") != std::string::npos ? 500 : 200; });
  platform::Error err = Push({Punch("1", 1, 1), Punch("2", 1, 1), Punch("3", 1, 1)});
  EXPECT_EQ(err.Text(), "request failed with status code: 500");
  // The returned error reads like the HTTP failure but also carries the positions of the punches
  // that were not registered, which a caller can extract by type.
  const auto* unregistered = err.As<model::UnregisteredPunches>();
  ASSERT_NE(unregistered, nullptr);
  // Positions are zero-based indexes into the pushed records, not PINs: PIN 2 is at index 1.
  EXPECT_EQ(unregistered->positions(), (std::vector<uint32_t>{1}));
  ASSERT_EQ(http_.Requests().size(), 3u);
  EXPECT_NE(http_.Requests()[2].body.find("id_user=3&"), std::string::npos);
  EXPECT_EQ(capture_->Count("Failed to register activity after all retries"), 1u);
  // The closing entry is logged even though one record failed; a cancelled push does not log it.
  EXPECT_EQ(capture_->Count("Finished CalvixClient.PushAttendanceLogs"), 1u);
}

// The serial number is looked up inside each attempt, so one retry gives two warnings, and a
// failed lookup ends the attempt before HTTP is used. The error text keeps each layer's message,
// down to the missing row.
TEST_F(CalvixPush, UnknownTerminalFailsEveryAttemptWithoutARequest) {
  config_.LogPushRetryCount = 1;
  platform::Error err = Push({Punch("1001", 0, 0)}, "SN-NOPE");
  EXPECT_EQ(err.Text(),
            "failed to get device ID for serial number SN-NOPE: device with serial number SN-NOPE not found for tenant "
            "push: sql: no rows in result set");
  EXPECT_EQ(Attempts(), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(http_.Requests().empty());
}

TEST_F(CalvixPush, NothingIsSentWithoutRecordsOrWithoutURL) {
  // An empty list is a success.
  EXPECT_FALSE(Push({}));
  EXPECT_EQ(capture_->Entries().size(), 2u);  // the client's creation, then the call
  EXPECT_EQ(capture_->Count("CalvixClient: PushAttendanceLogs called (to be implemented)"), 1u);

  // With a punch to send, an empty template is an error rather than a silent skip.
  config_.LogPushURLTemplate = "";
  EXPECT_EQ(Push({Punch("1", 1, 1)}).Text(), "log push URL template is empty or resolved to empty for tenant push");
  EXPECT_TRUE(http_.Requests().empty());

  // RegisterActivity is called directly here because it has its own check for an empty URL, with a
  // different message from the one above.
  auto client = testing::MustCreate(config_, logger_);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->RegisterActivity("", 42, 1, "1", platform::Time::FromUnix(0), 1).Text(),
            "calvix client: apiURL cannot be empty for RegisterActivity");
}

// A request context that has ended stops the push before its next attempt, with the
// context's error; a running pause is not cut short, and nothing else is reported.
TEST_F(CalvixPush, CancelledRequestStopsBeforeTheNextAttempt) {
  {
    // First case: the context has ended before the push starts, so not even the first attempt is
    // made.
    auto [ctx, cancel] = platform::WithCancel(platform::Context::Background());
    cancel();
    platform::Error err = Push({Punch("1", 1, 1)}, "SN-PUSH-1", ctx);
    EXPECT_TRUE(err.Is(platform::ErrCanceled())) << err.Text();
    EXPECT_TRUE(http_.Requests().empty());
  }
  auto [ctx, cancel] = platform::WithCancel(platform::Context::Background());
  // The context is cancelled while the first request is being answered. The 500 then makes that
  // attempt fail, so the retry pause begins with the context already ended.
  http_.SetResponder([cancel = cancel](const RecordedRequest&) {
    cancel();
    return 500;
  });
  config_.LogPushRetryCount = 5;
  config_.LogPushRetryDelay = "300ms";
  const auto start = std::chrono::steady_clock::now();
  platform::Error err = Push({Punch("1", 1, 1), Punch("2", 1, 1)}, "SN-PUSH-1", ctx);
  // A pause cut short by the cancellation would return well before 300ms.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // The context's error takes precedence over the 500 of the last attempt.
  EXPECT_EQ(err.Text(), "context canceled");
  // The first punch failed its attempt and the second was never tried.
  const auto* unregistered = err.As<model::UnregisteredPunches>();
  ASSERT_NE(unregistered, nullptr);
  EXPECT_EQ(unregistered->positions(), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(http_.Requests().size(), 1u);
  // Five retries would allow six attempts; the cancellation leaves one.
  EXPECT_EQ(Attempts(), (std::vector<std::string>{"1"}));
  EXPECT_EQ(capture_->Count("Failed to register activity after all retries"), 0u);
  EXPECT_EQ(capture_->Count("Finished CalvixClient.PushAttendanceLogs"), 0u);
}

// Configured headers are sent under their canonical names and replace a header of the
// same name, Content-Type included; the method is upper-cased. Header values never
// reach the logs.
TEST_F(CalvixPush, ConfiguredHeadersAndMethod) {
  config_.LogPushMethod = "put";
  config_.LogPushHeaders = {{"x-api-key", "k-123"},
                            {"content-type", "application/x-www-form-urlencoded; charset=utf-8"},
                            {"authorization", "Bearer tok-456"}};
  ASSERT_FALSE(Push({Punch("1", 1, 1)}));
  auto requests = http_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "PUT");
  std::vector<std::string> names;
  for (const auto& [name, value] : requests[0].headers) names.push_back(name);
  // Names are compared as received, so spelling and case must match exactly. The superset check
  // leaves room for headers the client adds itself.
  EXPECT_THAT(names, ::testing::IsSupersetOf({"Content-Type", "X-Api-Key", "Authorization"}));
  // Exactly one shows that the configured value replaced the default rather than being sent next
  // to it.
  EXPECT_EQ(requests[0].HeaderCount("Content-Type"), 1u);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
  EXPECT_EQ(requests[0].Header("X-Api-Key"), "k-123");
  EXPECT_EQ(requests[0].Header("Authorization"), "Bearer tok-456");
  // An Expect header would ask the server for an interim answer before the body is sent.
  EXPECT_EQ(requests[0].HeaderCount("Expect"), 0u);

  // The line break in the value would end this header and start another. The value is refused
  // before sending, so the request count stays at 1, and the error names the header but not its
  // value.
  config_.LogPushHeaders = {{"X-Evil", "a\r\nX-Injected: 1"}};
  platform::Error err = Push({Punch("1", 1, 1)});
  EXPECT_EQ(err.Text(), "failed to send request: invalid header field value for \"X-Evil\"");
  EXPECT_EQ(http_.Requests().size(), 1u);
  // Both captures are searched because the push writes to both loggers.
  const std::string logs = capture_->AllText() + defaultCapture_->AllText();
  for (const char* secret : {"k-123", "tok-456", server().password.c_str()}) {
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
  }
}

// The server holds its answer for 2s while the client allows 200ms, so returning in under 2s shows
// that the timeout ended the wait. Only the start of the message is compared, leaving the
// transport's further details open.
TEST_F(CalvixPush, WholeRequestTimeOut) {
  http_.SetDelay(2s);
  config_.LogPushTimeout = "200ms";
  const auto start = std::chrono::steady_clock::now();
  platform::Error err = Push({Punch("1", 1, 1)});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_THAT(err.Text(), ::testing::StartsWith(fmt::format(
                              "failed to send request: POST \"{}/push/activity/new\": Operation timed out", http_.BaseURL())));
}

}  // namespace
}  // namespace calvix
