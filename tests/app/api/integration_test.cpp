// The integration endpoints, on the no-op provider and on a test provider.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api_fixture.h"
#include "app/integration/manager.h"
#include "test_provider.h"

namespace app::api::testing {
namespace {

namespace json = boost::json;
using ::testing::AllOf;
using ::testing::HasSubstr;

// Sets only the PIN and the name. Group, card and the rest keep their defaults, which is why Bob
// below is listed without a "group" key and queued without a Grp field.
model::User MakeUser(std::string pin, std::string name) {
  model::User u;
  u.PIN = std::move(pin);
  u.Name = std::move(name);
  return u;
}

// The import endpoints share one set of direction rules, so SyncDirectionRules sends its whole
// table to each path.
const char* const kSyncPaths[] = {"/api/integration/users/sync", "/api/integration/workcodes/sync",
                                  "/api/integration/access-groups/sync"};

TEST(RestIntegration, NoopProviderAnswersWithEmptyData) {
  config::IntegrationConfig cfg;
  cfg.Enabled = true;
  // The manager is built from a config that sets nothing but Enabled, and that is enough to get
  // the provider that answers every read with no data.
  ApiServers api(integration::NewManager(&cfg, platform::log::Logger{}));
  EXPECT_EQ(DataOf(api.Api("GET", "/api/integration/users"), 200, "Users retrieved successfully"), json::array());
  EXPECT_EQ(DataOf(api.Api("GET", "/api/integration/workcodes"), 200, "Workcodes retrieved successfully"),
            json::array());
  // Access groups are a map from id to name, so having none gives {} where the two lists above
  // give [].
  EXPECT_EQ(DataOf(api.Api("GET", "/api/integration/access-groups"), 200, "Access groups retrieved successfully"),
            json::object());
  EXPECT_EQ(DataOf(api.Api("POST", "/api/integration/users/sync", R"({"direction":"import"})"), 200,
                   "Users imported successfully"),
            (json::value{{"count", 0}}));
  EXPECT_EQ(JSONOf(api.Api("GET", "/api/health")).at("integration"), (json::value{{"enabled", true}}));
}

TEST(RestIntegration, SyncDirectionRules) {
  ApiServers api(std::make_shared<TestProvider>());
  struct Case {
    const char* body;
    int status;
    const char* category;
    const char* message;
  };
  // The first four bodies fail while being read: nothing there, not an object, or a member of the
  // wrong type. The next three are well-formed but name no known direction, and the value is
  // matched by exact case, so "IMPORT" is refused. "export" and "both" are known values and get
  // 501 instead of 400.
  const Case cases[] = {
      {"", 400, "Invalid request", "Invalid request body"},
      {"[]", 400, "Invalid request", "Invalid request body"},
      {R"({"direction":1})", 400, "Invalid request", "Invalid request body"},
      {R"({"direction":"import","options":5})", 400, "Invalid request", "Invalid request body"},
      {"{}", 400, "Invalid request", "Invalid direction"},
      {R"({"direction":""})", 400, "Invalid request", "Invalid direction"},
      {R"({"direction":"IMPORT"})", 400, "Invalid request", "Invalid direction"},
      {R"({"direction":"export"})", 501, "Not implemented", "Export direction is not implemented yet"},
      {R"({"direction":"both"})", 501, "Not implemented", "Bidirectional sync is not implemented yet"},
  };
  for (const char* path : kSyncPaths) {
    for (const Case& c : cases) ExpectError(api.Api("POST", path, c.body), c.status, c.category, c.message);
    // The key is matched without regard to case, unlike the value. Here options is an object, so
    // it passes where the number 5 was refused. The provider was offered nothing, and an import of
    // zero items still answers 200.
    EXPECT_EQ(api.Api("POST", path, R"({"Direction":"import","options":{"dryRun":true}})").status, 200) << path;
  }
}

TEST(RestIntegration, ImportStoresTheItemsAndQueuesThemToEveryTerminal) {
  auto provider = std::make_shared<TestProvider>();
  model::User ann = MakeUser("1", "Ann");
  // Ann alone gets a group, so both the listing and the queued command are checked with and
  // without one.
  ann.Group = 3;
  // Lunch has an empty description and Trip has "x". The command for Lunch must then lack the
  // Description field, and the one for Trip must carry it.
  provider->Offer({ann, MakeUser("2", "Bob")}, {model::Workcode{"10", "Lunch", ""}, model::Workcode{"11", "Trip", "x"}},
                  {{"g1", "Office"}, {"g2", "Plant"}});
  ApiServers api(provider);
  // Both terminals have to be known before the imports run, because an import queues its commands
  // to the devices that exist at that moment.
  api.RegisterTerminal("T1");
  api.RegisterTerminal("T2");

  EXPECT_EQ(DataOf(api.Api("GET", "/api/integration/users"), 200, "Users retrieved successfully"),
            (json::array{{{"pin", "1"}, {"name", "Ann"}, {"group", 3}}, {{"pin", "2"}, {"name", "Bob"}}}));
  EXPECT_EQ(DataOf(api.Api("GET", "/api/integration/access-groups"), 200, "Access groups retrieved successfully"),
            (json::value{{"g1", "Office"}, {"g2", "Plant"}}));
  EXPECT_TRUE(api.Store().GetUsers(api.TenantContext()).empty()) << "reads store nothing";

  struct Case {
    const char* path;
    const char* message;
    std::vector<const char*> commands;  // what each terminal receives, in order
  };
  // Fields within a command stand in ascending key order, separated by tabs. An empty card is
  // still sent as "Card=", while an unset group or an empty description is left out. Access groups
  // are only stored, so their command list is empty.
  const Case cases[] = {
      {"/api/integration/users/sync", "Users imported successfully",
       {":DATA UPDATE USERINFO Card=\tGrp=3\tName=Ann\tPIN=1", ":DATA UPDATE USERINFO Card=\tName=Bob\tPIN=2"}},
      {"/api/integration/workcodes/sync", "Workcodes imported successfully",
       {":DATA UPDATE WORKCODE Name=Lunch\tPIN=10", ":DATA UPDATE WORKCODE Description=x\tName=Trip\tPIN=11"}},
      {"/api/integration/access-groups/sync", "Access groups imported successfully", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DataOf(api.Api("POST", c.path, R"({"direction":"import"})"), 200, c.message),
              (json::value{{"count", 2}}));
    for (const char* sn : {"T1", "T2"}) {
      // Each poll hands out what the import before it queued. The access group case comes last and
      // expects a bare "OK", so it also shows that the earlier polls left nothing waiting.
      const std::string polled = api.Push("GET", std::string("/iclock/getrequest?SN=") + sn).body;
      if (c.commands.empty()) {
        EXPECT_EQ(polled, "OK") << c.path;
        continue;
      }
      // The search position carries over from one command to the next, so the second must appear
      // after the first. Once a command is missing, the position is npos and the following
      // searches fail too, without reading out of range.
      size_t at = 0;
      for (const char* command : c.commands) {
        at = polled.find(command, at);
        EXPECT_NE(at, std::string::npos) << c.path << " " << sn << ": " << command << " in order in " << polled;
      }
    }
  }
  EXPECT_EQ(api.Store().GetUsers(api.TenantContext()).size(), 2u);
  EXPECT_EQ(api.Store().GetWorkcode(api.TenantContext(), "11")->Description, "x");
  // Groups are checked through the log, with one entry for each of the two imported groups.
  EXPECT_EQ(api.Log().Count("Access group added or updated in storage"), 2u);
  // The provider notes a tenant for every read, plain listing or import, so this covers all the
  // requests above.
  for (const std::string& tenant : provider->AskedTenants()) EXPECT_EQ(tenant, kTenant);
}

TEST(RestIntegration, QueueFailuresDoNotChangeTheAnswer) {
  auto provider = std::make_shared<TestProvider>();
  provider->Offer({MakeUser("1", "Ann")}, {model::Workcode{"10", "Lunch", ""}}, {});
  ApiServers api(provider);
  // This device is put straight into the store and not through RegisterTerminal. The import finds
  // it there as a target, but queueing to it fails, which is the failure the test needs.
  api.Store().UpdateDevice(api.TenantContext(), "OFF", model::DeviceInfo{}, false);

  // The count is the number of items imported, not of commands delivered, so it stays 1 although
  // no terminal could be reached.
  EXPECT_EQ(DataOf(api.Api("POST", "/api/integration/users/sync", R"({"direction":"import"})"), 200,
                   "Users imported successfully"),
            (json::value{{"count", 1}}));
  EXPECT_EQ(DataOf(api.Api("POST", "/api/integration/workcodes/sync", R"({"direction":"import"})"), 200,
                   "Workcodes imported successfully"),
            (json::value{{"count", 1}}));
  auto users = api.Log().WithMessage("Failed to queue user update to devices");
  // This must be an ASSERT, because the next lines index the first entry and an empty list would
  // be read out of range.
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].Field("user"), "Ann");
  EXPECT_EQ(users[0].Field("deviceSNs"), R"(["OFF"])");
  auto workcodes = api.Log().WithMessage("Failed to queue workcode update to devices");
  ASSERT_EQ(workcodes.size(), 1u);
  EXPECT_EQ(workcodes[0].Field("code"), "10");
  // The user is stored even though queueing failed, so the import is not rolled back.
  EXPECT_TRUE(api.Store().GetUser(api.TenantContext(), "1").has_value());
}

TEST(RestIntegration, ProviderErrorsReachTheClient) {
  auto provider = std::make_shared<TestProvider>();
  // From here on every read of the provider returns this error, so one setup serves the listings
  // and the imports alike.
  provider->FailWith("dial tcp 10.0.0.9:3306: connection refused");
  ApiServers api(provider);
  struct Case {
    const char* method;
    const char* path;
    const char* prefix;
  };
  // The prefix names the operation that failed: "get" for a listing and "import" for a sync,
  // although both fail in the same provider read.
  const Case cases[] = {
      {"GET", "/api/integration/users", "Failed to get users: "},
      {"GET", "/api/integration/workcodes", "Failed to get workcodes: "},
      {"GET", "/api/integration/access-groups", "Failed to get access groups: "},
      {"POST", "/api/integration/users/sync", "Failed to import users: "},
      {"POST", "/api/integration/workcodes/sync", "Failed to import workcodes: "},
      {"POST", "/api/integration/access-groups/sync", "Failed to import access groups: "},
  };
  for (const Case& c : cases) {
    // The import body goes along with the GET requests too and makes no difference to them. The
    // provider's text must follow the prefix unchanged, as in "Failed to get users: dial tcp ...".
    ExpectError(api.Api(c.method, c.path, R"({"direction":"import"})"), 500, "Server error",
                std::string(c.prefix) + "dial tcp 10.0.0.9:3306: connection refused");
  }
}

}  // namespace
}  // namespace app::api::testing
