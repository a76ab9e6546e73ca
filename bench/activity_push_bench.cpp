// The attendance push: punches registered per second by one upload, each with its
// terminal look-up in a real MariaDB (a private server started for the run) and its own
// request to a local HTTP endpoint that answers 200 at once. The application logger is at
// info level as in production; the default logger's per-punch debug line is silenced so
// that the figure is the client's own. Prints the figure as a BENCH line at the end.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "calvix/client.h"
#include "platform/mysql/pool.h"
#include "support/private_mariadb.h"
#include "support/recording_http_server.h"

namespace {

constexpr int kPunches = 3000;
constexpr int kRuns = 5;

std::vector<model::AttendanceRecord> MakePunches(int n) {
  std::vector<model::AttendanceRecord> punches(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto& p = punches[static_cast<size_t>(i)];
    p.PIN = std::to_string(1000 + i % 500);
    p.DateTime = platform::Time::FromUnix(1767225600 + i * 60);
    p.Status = i % 2;
    p.Workcode = i % 3;
  }
  return punches;
}

bool Exec(platform::mysql::Pool& admin, const std::string& sql) {
  auto result = admin.Query(platform::Context::Background(), sql);
  if (!result) std::fprintf(stderr, "%s: %s\n", sql.c_str(), result.error().Text().c_str());
  return result.ok();
}

}  // namespace

int main() {
  auto db = test_support::PrivateMariaDb::Start(ORVEX_SOURCE_DIR "/scripts/mariadb-fixture.sh");
  if (!db) {
    std::fprintf(stderr, "cannot start MariaDB: %s\n", db.error().Text().c_str());
    return 1;
  }
  const test_support::MariaDbServer& server = (*db)->server();
  {
    auto admin = platform::mysql::Pool::Open(server.AdminSettings(), platform::log::Logger());
    if (!admin || !Exec(**admin, "CREATE DATABASE hr_bench") ||
        !Exec(**admin, "CREATE TABLE hr_bench.dispositivo (id BIGINT PRIMARY KEY, sn VARCHAR(50) NOT NULL UNIQUE)") ||
        !Exec(**admin, "INSERT INTO hr_bench.dispositivo VALUES (42, 'SN-BENCH-1')")) {
      return 1;
    }
  }
  test_support::RecordingHttpServer endpoint;

  calvix::ClientConfig config;
  config.DBHost = server.host;
  config.DBPort = server.port;
  config.DBUser = server.user;
  config.DBPass = server.password;
  config.DBNameTemplate = "hr_{tenant}";
  config.LogPushURLTemplate = endpoint.BaseURL() + "/{tenant}/activity/";
  config.LogPushRetryCount = 0;
  platform::log::SetDefault(platform::log::Logger());
  auto client = calvix::NewClient(config, platform::log::NewConsoleLogger(platform::log::Level::kInfo, false));
  if (!client) {
    std::fprintf(stderr, "%s\n", client.error().Text().c_str());
    return 1;
  }
  const auto punches = MakePunches(kPunches);
  // Warm-up: opens the tenant's pool and the endpoint connection.
  if (platform::Error err = (*client)->PushAttendanceLogs(platform::Context::Background(), "bench", "SN-BENCH-1",
                                                         MakePunches(300))) {
    std::fprintf(stderr, "%s\n", err.Text().c_str());
    return 1;
  }

  // Best of a few runs: on a shared machine a run may lose its cores to other work.
  double best = 0;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    platform::Error err =
        (*client)->PushAttendanceLogs(platform::Context::Background(), "bench", "SN-BENCH-1", punches);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (err) {
      std::fprintf(stderr, "%s\n", err.Text().c_str());
      return 1;
    }
    const double rate = kPunches / took.count();
    std::printf("run %d: %d punches in %.3f s, %.0f punches/s\n", run + 1, kPunches, took.count(), rate);
    best = std::max(best, rate);
  }
  std::printf("requests received: %zu over %zu connection(s)\n", endpoint.Requests().size(), endpoint.Connections());
  (*client)->Close();
  std::printf("BENCH activity_push_per_s %.0f per_s\n", best);
  return 0;
}
