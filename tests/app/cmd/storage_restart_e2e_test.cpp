// The real rest-server executable with a storage file: what an operator and a terminal
// stored reads back byte for byte after a restart on the same file, and a file that is
// not a database stops the server at start with an error naming it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/push_terminal.h"
#include "support/raw_http_client.h"
#include "support/rest_server.h"
#include "support/temp_dir.h"

namespace app::cmd {
namespace {

using test_support::RawHttpClient;
using test_support::RequestText;

// Every listing of the REST API that shows what was stored, by path.
const std::vector<std::string> kListings = {
    "/api/devices",      "/api/devices/RESTART1", "/api/users",          "/api/users/7",
    "/api/users/7/fingerprints", "/api/users/8/fingerprints", "/api/workcodes", "/api/workcodes/W2",
    "/api/attendance",
};

// Maps each path in kListings to its response body. A failed listing is recorded with EXPECT, so
// the remaining paths are still read. A path without any response stays out of the map, but the
// test has already failed by then.
std::map<std::string, std::string> ReadListings(int apiPort) {
  std::map<std::string, std::string> out;
  for (const std::string& path : kListings) {
    const auto res = RawHttpClient::Exchange(apiPort, RequestText("GET", path, {"Host: test"}));
    EXPECT_TRUE(res && res->status == 200) << path << ": " << (res ? res->body : "no response");
    if (res) out[path] = res->body;
  }
  return out;
}

// The ASSERT leaves only this helper, not the calling test, so later posts still run after one
// that got no response.
void Post(int apiPort, const std::string& path, const std::string& json) {
  const auto res = RawHttpClient::Exchange(
      apiPort, RequestText("POST", path, {"Host: test", "Content-Type: application/json"}, json));
  ASSERT_TRUE(res.has_value());
  EXPECT_EQ(res->status, 201) << path << " " << json << ": " << res->body;
}

TEST(StorageRestartEndToEnd, EveryListingReadsTheSameAfterARestart) {
  test_support::TempDir dir;
  const std::string path = dir.Join("data/orvex.db");
  std::filesystem::create_directories(dir.path() / "data");
  // Both server runs take these same settings, so the second one opens the file the first one
  // wrote.
  const test_support::RestServerSettings settings{.config = "logging: {level: warn}\nstorage: {path: " + path + "}\n"};

  // Declared outside the block so that the bodies outlive the first server, which is destroyed at
  // the closing brace before the second one starts.
  std::map<std::string, std::string> before;
  {
    test_support::RestServer server(settings);
    ASSERT_TRUE(server.up()) << server.Stderr();
    // Creates PINs 101 to 130. PIN 101 is named again in the OPERLOG upload below, so one user is
    // written from both sides.
    for (int i = 1; i <= 30; ++i) {
      Post(server.apiPort(), "/api/users",
           R"({"pin":")" + std::to_string(100 + i) + R"(","name":"Operator user )" + std::to_string(i) +
               R"(","privilege":0,"card":"C)" + std::to_string(i) + R"("})");
    }
    // The codes are W1 to W5, of which W2 is also read on its own. The markup characters in the
    // description show whether escaping survives storage.
    for (int i = 1; i <= 5; ++i) {
      Post(server.apiPort(), "/api/workcodes",
           R"({"code":"W)" + std::to_string(i) + R"(","name":"Work )" + std::to_string(i) +
               R"(","description":"<&> escaped"})");
    }

    const test_support::PushTerminal terminal(server.orvexPort(), "RESTART1");
    ASSERT_EQ(terminal.Register("&pushver=2.4.1&language=69").status, 200);
    const test_support::PushTerminal other(server.orvexPort(), "RESTART2");
    ASSERT_EQ(other.Register().status, 200);
    std::string punches;
    // The offsets of 10 keep minutes (10 to 59) and seconds (10 to 49) at two digits, and days
    // stay within 01 to 09. For k = 100 the line is PIN 15, 2025-03-02 08:10:30, status 0. The
    // remainders together repeat only after 30600 steps, so no two of the 250 punches share PIN
    // and time.
    for (int k = 0; k < 250; ++k) {
      punches += std::to_string(k % 17) + "\t2025-03-0" + std::to_string(1 + k % 9) + " 08:" +
                 std::to_string(10 + k % 50) + ":" + std::to_string(10 + k % 40) + "\t" + std::to_string(k % 5) +
                 "\t1\t0\t0\t0\n";
    }
    // The stamp 100 given here is the one the registration reply must name after the restart.
    EXPECT_EQ(terminal.Upload("ATTLOG", "100", punches).body, "OK: 250");
    EXPECT_EQ(other.Upload("ATTLOG", "7", "3\t2025-03-02 09:00:00\t0\t15\t4\t0\t0\n").body, "OK: 1");
    // The same batch again: nothing new is stored.
    EXPECT_EQ(terminal.Upload("ATTLOG", "100", punches).body, "OK: 250");
    // The count in the reply covers every record: three USER, three FP, one FACE and two OPLOG
    // lines make nine. PINs 7 and 8 both get fingerprints because both fingerprint listings are
    // read.
    EXPECT_EQ(terminal.Upload("OPERLOG", "200",
                              "USER PIN=7\tName=Ann\tPri=14\tPasswd=9999\tCard=[0B00E300]\tGrp=1\tTZ=0001\n"
                              "USER PIN=8\tName=Bob\n"
                              "USER PIN=101\tName=Replaced by the terminal\n"
                              "FP\tPIN=7\tFID=0\tSize=8\tValid=1\tTMP=QUJDREVGR0g=\n"
                              "FP\tPIN=7\tFID=6\tSize=8\tValid=3\tTMP=SElKS0xNTk8=\n"
                              "FP\tPIN=8\tFID=1\tSize=4\tValid=1\tTMP=UVJTVA==\n"
                              "FACE\tPIN=7\tFID=50\tSIZE=4\tVALID=1\tTMP=RkFDRQ==\n"
                              "OPLOG 4\t14\t2025-03-01 08:31:00\t0\t0\t0\t0\n"
                              "OPLOG 5\t0\t2025-03-01 08:32:00\t1\t2\t3\t4\n")
                  .body,
              "OK: 9");
    ASSERT_EQ(terminal.Poll().status, 200);

    // Taken after the last terminal request and before the stop, so nothing changes the data
    // between this snapshot and the restart.
    before = ReadListings(server.apiPort());
    EXPECT_EQ(server.Stop(), 0) << server.Stderr();
  }
  // These two checks keep the comparison below from passing on listings that are equal but empty.
  // PIN 16 is the highest that k % 17 yields, and the template is the second one of user 7.
  EXPECT_NE(before["/api/attendance"].find("\"pin\":\"16\""), std::string::npos) << before["/api/attendance"];
  EXPECT_NE(before["/api/users/7/fingerprints"].find("SElKS0xNTk8="), std::string::npos);

  test_support::RestServer server(settings);
  ASSERT_TRUE(server.up()) << server.Stderr();
  // Compared before a terminal contacts the new server, so the listings show what came from the
  // file and not the effect of a new registration.
  EXPECT_EQ(ReadListings(server.apiPort()), before);
  // The stamps came back too: the registration reply names the stored ones.
  const auto reply = test_support::PushTerminal(server.orvexPort(), "RESTART1").Register();
  EXPECT_NE(reply.body.find("ATTLOGStamp=100"), std::string::npos) << reply.body;
  EXPECT_NE(reply.body.find("OPERLOGStamp=200"), std::string::npos) << reply.body;
  EXPECT_EQ(server.Stop(), 0) << server.Stderr();
}

TEST(StorageRestartEndToEnd, AFileThatIsNotADatabaseStopsTheServerNamingIt) {
  test_support::TempDir dir;
  // The content matters: SQLite would accept an empty file as a new database, while these bytes
  // lack its file header.
  const std::string path = dir.WriteFile("orvex.db", std::string(4096, 'x')).string();
  // The server is expected to exit during its start, so there are no ports to wait for.
  test_support::RestServer server({.config = "storage: {path: " + path + "}\n", .awaitPorts = false});
  const std::optional<int> status = server.Wait();
  // An empty status means that no exit was seen; stopping here keeps the next line from
  // dereferencing it.
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(server.Stderr().find(path), std::string::npos) << server.Stderr();
}

}  // namespace
}  // namespace app::cmd
