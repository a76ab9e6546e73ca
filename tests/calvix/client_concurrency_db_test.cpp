/*
 * Shares one client between several threads and checks that neither database reads nor HTTP pushes
 * get mixed up, lost or given needless connections. Each test creates its schemas, starts its
 * threads in an inner block, then checks the totals and drops the schemas. Threads report through
 * an atomic failure counter, and the evidence comes from captured log entries or the recording
 * server. The counts are read after the block has joined the threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "hr_database.h"
#include "platform/log/capture_writer.h"
#include "support/recording_http_server.h"

namespace calvix {
namespace {

class CalvixClientConcurrency : public test_support::MariaDbTest {};

// Many threads reading for two tenants at once, from the first call on: every read
// succeeds with its own tenant's data, and each tenant gets exactly one pool.
TEST_F(CalvixClientConcurrency, ParallelReadsShareOnePoolPerTenant) {
  {
    auto admin = testing::AdminPool(server());
    ASSERT_TRUE(admin);
    const std::string a = testing::CreateHrSchema(*admin, "conc_a");
    const std::string b = testing::CreateHrSchema(*admin, "conc_b");
    // Both tenants use the same serial number and zone key but different values, so a read that
    // reached the other tenant's schema would return a wrong result instead of an error.
    testing::Exec(*admin, "INSERT INTO " + a + ".dispositivo VALUES (1, 'SN-1')");
    testing::Exec(*admin, "INSERT INTO " + b + ".dispositivo VALUES (2, 'SN-1')");
    testing::Exec(*admin, "INSERT INTO " + a + ".zona VALUES (5, 'A', NULL)");
    testing::Exec(*admin, "INSERT INTO " + b + ".zona VALUES (5, 'B', NULL)");
  }
  auto [logger, capture] = platform::log::NewCaptureLogger();
  auto client = testing::MustCreate(testing::ConfigFor(server()), logger);
  ASSERT_TRUE(client);

  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  {
    // Destroying a jthread joins it, so the end of this block waits for the readers; the checks
    // and schema drops below depend on that.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kRounds; ++i) {
          // Threads alternate tenants and start on different ones: thread 0 goes a, b, a and
          // thread 1 goes b, a, b. Both pools are therefore first requested by several threads at
          // about the same time.
          const bool a = (t + i) % 2 == 0;
          const std::string tenant = a ? "conc_a" : "conc_b";
          auto id = client->GetDeviceIDBySN(tenant, "SN-1");
          auto groups = client->GetAccessGroups(platform::Context::Background(), tenant);
          // The ok() checks come first because the values may be read only after success.
          if (!id.ok() || *id != (a ? 1 : 2) || !groups.ok() || groups->at("5") != (a ? "A" : "B")) ++failures;
        }
      });
    }
  }
  EXPECT_EQ(failures.load(), 0);
  // One opening per tenant, however many threads asked first.
  EXPECT_EQ(capture->Count("Attempting to open new DB connection"), 2u);
  EXPECT_EQ(capture->Count("Cached DB connection failed ping, attempting to reconnect."), 0u);
  testing::DropHrSchemas(*testing::AdminPool(server()), {"conc_a", "conc_b"});
}

// Pushes from several upload threads at once share the HTTP client: every punch arrives
// once, and connections are reused rather than opened per request.
TEST_F(CalvixClientConcurrency, ParallelPushesShareTheHttpClient) {
  {
    auto admin = testing::AdminPool(server());
    ASSERT_TRUE(admin);
    const std::string db = testing::CreateHrSchema(*admin, "conc_push");
    testing::Exec(*admin, "INSERT INTO " + db + ".dispositivo VALUES (9, 'SN-9')");
  }
  test_support::RecordingHttpServer endpoint;
  ClientConfig config = testing::ConfigFor(server());
  config.LogPushURLTemplate = endpoint.BaseURL() + "/{tenant}";
  auto client = testing::MustCreate(config, platform::log::Logger());
  ASSERT_TRUE(client);
  const platform::log::Logger savedDefault = platform::log::Default();
  // Pushing also logs to the process-wide logger, so it is replaced before the threads start and
  // restored after they have joined.
  platform::log::SetDefault(platform::log::Logger());

  constexpr int kThreads = 6;
  constexpr int kPunches = 20;
  std::atomic<int> failures{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        std::vector<model::AttendanceRecord> records(kPunches);
        // With i below 100 the ranges of the threads cannot overlap: thread 2 uses 200 to 219.
        // Each PIN, and so each body, is unique.
        for (int i = 0; i < kPunches; ++i) records[static_cast<size_t>(i)].PIN = std::to_string(t * 100 + i);
        // A returned error converts to true, so a failed push counts once per thread, not per
        // punch.
        if (client->PushAttendanceLogs(platform::Context::Background(), "conc_push", "SN-9", records)) ++failures;
      });
    }
  }
  platform::log::SetDefault(savedDefault);
  EXPECT_EQ(failures.load(), 0);
  std::set<std::string> bodies;
  for (const auto& r : endpoint.Requests()) bodies.insert(r.body);
  // 6 threads with 20 punches give 120 distinct bodies; a lost or garbled punch would change the
  // set.
  EXPECT_EQ(bodies.size(), static_cast<size_t>(kThreads * kPunches));
  // Up to one connection per thread may be open, far fewer than the 120 requests.
  EXPECT_LE(endpoint.Connections(), static_cast<size_t>(kThreads));
  testing::DropHrSchemas(*testing::AdminPool(server()), {"conc_push"});
}

}  // namespace
}  // namespace calvix
