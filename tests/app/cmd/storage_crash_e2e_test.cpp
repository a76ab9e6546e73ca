// The real rest-server executable with a storage file, killed without warning (SIGKILL)
// while a terminal uploads and an operator creates users: whatever either was told had
// succeeded is there after the restart, stored once, and the file stays sound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sqlite/database.h"
#include "support/push_terminal.h"
#include "support/raw_http_client.h"
#include "support/rest_server.h"
#include "support/temp_dir.h"

namespace app::cmd {
namespace {

using test_support::HttpResponse;
using test_support::RawHttpClient;
using test_support::RequestText;

constexpr int kPunchesPerUpload = 20;

// What the terminal and the operator were told had succeeded, over every round.
struct Acknowledged {
  std::mutex mu;
  std::set<std::string> punches;  // "pin dateTime" as the listing writes them
  std::set<std::string> users;    // PINs
};

// The punch keys of an attendance listing, with how often each appears.
std::map<std::string, int> ListedPunches(const std::string& listing) {
  static const std::regex punch(R"re("pin":"([^"]*)","dateTime":"([^"]*)")re");
  std::map<std::string, int> out;
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), punch); it != std::sregex_iterator(); ++it) {
    ++out[(*it)[1].str() + " " + (*it)[2].str()];
  }
  return out;
}

// Uploads batches of new punches until stop, noting those the server answered "OK: n" for.
void UploadUntilStopped(int port, int firstPunch, const std::atomic<bool>& stop, Acknowledged& acked) {
  for (int next = firstPunch; !stop; next += kPunchesPerUpload) {
    std::string body;
    std::vector<std::string> keys;
    for (int k = next; k < next + kPunchesPerUpload; ++k) {
      // Punch k: user 1 + k % 500 at 2025-01-01 00:00:00 plus k minutes.
      const std::time_t t = 1735689600 + static_cast<std::time_t>(k) * 60;
      std::tm tm{};
      gmtime_r(&t, &tm);
      char when[32];
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
      char listed[32];
      std::strftime(listed, sizeof listed, "%Y-%m-%dT%H:%M:%SZ", &tm);
      const std::string pin = std::to_string(1 + k % 500);
      body += pin + "\t" + when + "\t0\t1\t0\t0\t0\n";
      keys.push_back(pin + " " + listed);
    }
    const auto res = RawHttpClient::Exchange(
        port, RequestText("POST", "/iclock/cdata?SN=CRASH1&table=ATTLOG", {"Content-Type: text/plain"}, body));
    if (res && res->status == 200 && res->body == "OK: " + std::to_string(kPunchesPerUpload)) {
      std::lock_guard lock(acked.mu);
      acked.punches.insert(keys.begin(), keys.end());
    }
  }
}

// Creates users until stop, noting those the server answered 201 for.
void CreateUsersUntilStopped(int port, int firstUser, const std::atomic<bool>& stop, Acknowledged& acked) {
  for (int next = firstUser; !stop; ++next) {
    const std::string pin = "u" + std::to_string(next);
    const auto res = RawHttpClient::Exchange(
        port, RequestText("POST", "/api/users", {"Content-Type: application/json"},
                          R"({"pin":")" + pin + R"(","name":"Crash test"})"));
    if (res && res->status == 201) {
      std::lock_guard lock(acked.mu);
      acked.users.insert(pin);
    }
  }
}

TEST(StorageCrashEndToEnd, WhatWasAcknowledgedSurvivesFiveKillsInARow) {
  test_support::TempDir dir;
  const std::string path = dir.Join("orvex.db");
  const test_support::RestServerSettings settings{.config = "logging: {level: warn}\nstorage: {path: " + path + "}\n"};
  Acknowledged acked;
  std::mt19937 random(std::random_device{}());

  // Checks that the running server lists every acknowledged punch and user, each punch once.
  auto expectEverythingAcknowledged = [&](test_support::RestServer& server, int round) {
    const auto punches = RawHttpClient::Exchange(server.apiPort(), RequestText("GET", "/api/attendance"));
    const auto users = RawHttpClient::Exchange(server.apiPort(), RequestText("GET", "/api/users"));
    ASSERT_TRUE(punches && users);
    const std::map<std::string, int> listed = ListedPunches(punches->body);
    for (const auto& [key, count] : listed) EXPECT_EQ(count, 1) << "round " << round << ": punch " << key;
    std::lock_guard lock(acked.mu);
    for (const std::string& key : acked.punches) {
      EXPECT_TRUE(listed.contains(key)) << "round " << round << ": acknowledged punch " << key << " is lost";
    }
    for (const std::string& pin : acked.users) {
      EXPECT_THAT(users->body, testing::HasSubstr("\"pin\":\"" + pin + "\""))
          << "round " << round << ": acknowledged user " << pin << " is lost";
    }
  };

  for (int round = 0; round < 5; ++round) {
    test_support::RestServer server(settings);
    ASSERT_TRUE(server.up()) << server.Stderr();
    expectEverythingAcknowledged(server, round);
    ASSERT_EQ(test_support::PushTerminal(server.orvexPort(), "CRASH1").Register().status, 200);

    std::atomic<bool> stop = false;
    std::thread terminal(UploadUntilStopped, server.orvexPort(), round * 1'000'000, std::cref(stop), std::ref(acked));
    std::thread operatorClient(CreateUsersUntilStopped, server.apiPort(), round * 1'000'000, std::cref(stop),
                               std::ref(acked));
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution(200, 1200)(random)));
    server.process().Signal(SIGKILL);
    server.Wait();
    stop = true;
    terminal.join();
    operatorClient.join();
  }

  {
    test_support::RestServer server(settings);
    ASSERT_TRUE(server.up()) << server.Stderr();
    expectEverythingAcknowledged(server, 5);
    std::lock_guard lock(acked.mu);
    EXPECT_FALSE(acked.punches.empty());
    EXPECT_FALSE(acked.users.empty());
    EXPECT_EQ(server.Stop(), 0) << server.Stderr();
  }

  auto db = platform::sqlite::Database::Open(path, {.readOnly = true, .create = false});
  ASSERT_TRUE(db.ok()) << db.error().Text();
  auto check = (*db)->Prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check.ok()) << check.error().Text();
  auto row = check->Step();
  ASSERT_TRUE(row.ok() && *row);
  EXPECT_EQ(check->Text(0), "ok");
}

}  // namespace
}  // namespace app::cmd
