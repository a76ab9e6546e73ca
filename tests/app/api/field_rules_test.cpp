// Users and workcodes that no terminal could take, or that the API could never address
// again, are refused before anything is stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_fixture.h"

namespace app::api::testing {
namespace {

// The message is compared as a whole, so a change of wording in the API has to be made in these
// tables too.
struct Case {
  std::string body;     // a JSON object
  std::string message;  // "" when accepted
};

// POSTs each case's body to path: created (201) when its message is empty, else refused
// with 400 and that message.
void ExpectCreatedOrRefused(ApiServers& api, const std::string& path, const std::vector<Case>& cases) {
  // The cases run in order against one store, so what an earlier case created is still there for
  // the later ones. The trace names the body that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    HttpResponse res = api.Api("POST", path, c.body);
    if (c.message.empty()) {
      EXPECT_EQ(res.status, 201) << res.body;
    } else {
      ExpectError(res, 400, "Invalid request", c.message);
    }
  }
}

TEST(RestFieldRules, UsersWithUnusableFieldsAreRefusedNamingTheField) {
  ApiServers api;
  // Expected text for a control character; the field name is spelled as in the JSON body.
  auto controlIn = [&](const std::string& field) {
    return "The " + field + " field must not contain control characters";
  };
  const std::string pinRule = "The pin field must not be empty, \".\" or \"..\", nor contain \"/\"";
  const std::vector<Case> cases = {
      {R"({"pin":"a/b","name":"N"})", pinRule},
      {R"({"pin":".","name":"N"})", pinRule},
      {R"({"pin":"..","name":"N"})", pinRule},
      {R"({"pin":"1\n2","name":"N"})", controlIn("pin")},
      {R"({"pin":"3","name":"A\tB"})", controlIn("name")},
      {R"({"pin":"3","name":"A\u0000B"})", controlIn("name")},
      {R"({"pin":"3","name":"N","password":"p\r"})", controlIn("password")},
      {R"({"pin":"3","name":"N","card":"\n"})", controlIn("card")},
      {R"({"pin":"3","name":"N","timeZone":"1\t2"})", controlIn("timeZone")},
      {R"({"pin":"3","name":"N","startDatetime":"x\n"})", controlIn("startDatetime")},
      {R"({"pin":"3","name":"N","endDatetime":"x\r"})", controlIn("endDatetime")},
      {R"({"pin":"3","name":"N","assignedDeviceSNs":["S1","S\n2"]})", controlIn("assignedDeviceSNs")},
      {R"({"pin":"7 Passwd=x","name":"N"})", "The pin field must not contain spaces"},
      {R"({"pin":"Passwd=x","name":"N"})", "The pin field must not contain \"=\""},
      {R"({"pin":")" + std::string(65, '7') + R"(","name":"N"})", "The pin field must be at most 64 bytes long"},
      {R"({"pin":")" + std::string(100000, '7') + R"(","name":"N"})", "The pin field must be at most 64 bytes long"},
      {R"({"pin":"3","name":"N","assignedDeviceSNs":["a/b"]})",
       "The assignedDeviceSNs field must not be empty, \".\" or \"..\", nor contain \"/\""},
      {R"({"pin":"...","name":"Ünïcode ok","card":"12/34"})", ""},
      {R"({"pin":")" + std::string(64, '6') + R"(","name":"Longest"})", ""},
  };
  ExpectCreatedOrRefused(api, "/api/users", cases);
  // The two are "..." and the PIN of 64 sixes; a refused row that was stored all the same would
  // raise the count.
  EXPECT_EQ(api.Store().GetUsers(api.TenantContext()).size(), 2u) << "only the acceptable users are stored";
  // The fixture writes the target into the request as given, so the dots reach the server
  // unchanged.
  EXPECT_EQ(api.Api("GET", "/api/users/...").status, 200) << "and they can be read back";
  EXPECT_EQ(api.Api("GET", "/api/users/" + std::string(64, '6')).status, 200);

  // An update is held to the same rules, and changes nothing when refused.
  ExpectError(api.Api("PUT", "/api/users/...", R"({"name":"Bad\nName"})"), 400, "Invalid request", controlIn("name"));
  // Reads the store directly to show that the name from the creation is still there.
  EXPECT_EQ(api.Store().GetUser(api.TenantContext(), "...")->Name, "Ünïcode ok");
}

// Codes follow the same pattern as PINs, since they too become the last part of a path.
TEST(RestFieldRules, WorkcodesWithUnusableFieldsAreRefusedNamingTheField) {
  ApiServers api;
  const std::string codeRule = "The code field must not be empty, \".\" or \"..\", nor contain \"/\"";
  // W1 is refused twice, for its name and for its description, before the last row creates it;
  // that 201 also shows that the refusals left nothing behind under the code.
  const std::vector<Case> cases = {
      {R"({"code":"a/b","name":"N"})", codeRule},
      {R"({"code":".","name":"N"})", codeRule},
      {R"({"code":"..","name":"N"})", codeRule},
      {R"({"code":"W\t1","name":"N"})", "The code field must not contain control characters"},
      {R"({"code":"W1","name":"N\n"})", "The name field must not contain control characters"},
      {R"({"code":"W1","name":"N","description":"d\u0000"})", "The description field must not contain control characters"},
      {R"({"code":"W 1","name":"N"})", "The code field must not contain spaces"},
      {R"({"code":")" + std::string(65, 'W') + R"(","name":"N"})", "The code field must be at most 64 bytes long"},
      {R"({"code":"W1","name":"N","description":"fine"})", ""},
  };
  ExpectCreatedOrRefused(api, "/api/workcodes", cases);
  EXPECT_EQ(api.Store().GetWorkcodes(api.TenantContext()).size(), 1u);
  // The name in this update is fine and only the description is not, so one bad field is enough to
  // refuse the whole change.
  ExpectError(api.Api("PUT", "/api/workcodes/W1", R"({"name":"N","description":"a\rb"})"), 400, "Invalid request",
              "The description field must not contain control characters");
  EXPECT_EQ(api.Store().GetWorkcode(api.TenantContext(), "W1")->Description, "fine");
}

}  // namespace
}  // namespace app::api::testing

namespace app::api::testing {
namespace {

// Whatever a terminal uploads can be addressed through the API afterwards: users whose PIN
// the API could never reach, or whose text no terminal can take, are failed lines; a
// password never becomes part of a PIN; serial numbers the API could never reach are
// refused.
TEST(PushFieldRules, EverythingATerminalStoresCanBeAddressedThroughTheApi) {
  ApiServers api;
  api.RegisterTerminal("T1");
  // Only the last of the seven lines yields a user. The sixth has an empty PIN followed by a tab,
  // and the password after it must not slip into its place; in the seventh a space ends the PIN,
  // which leaves "9". In "7\x01\t" the tab escape also ends the hex escape, which would otherwise
  // take in hex digits that follow it.
  const std::string body =
      "USER\tPIN=a/b\tName=A\n"
      "USER\tPIN=..\tName=A\n"
      "USER\tPIN=.\tName=A\n"
      "USER\tPIN=7\x01\tName=A\n"
      "USER\tPIN=8\tName=A\x02\n"
      "USER PIN=\tPasswd=topsecret16\tPri=abc\n"
      "USER PIN=9 Passwd=topsecret12\n";
  HttpResponse res = api.Push("POST", "/iclock/cdata?SN=T1&table=USERINFO", body);
  // The status is 400 because of the failed lines, yet the good line is stored: a refusal here
  // does not mean that nothing was kept.
  EXPECT_EQ(res.status, 400) << res.body;
  const std::vector<model::User> users = api.Store().GetUsers(api.TenantContext());
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].PIN, "9");
  EXPECT_EQ(api.Api("GET", "/api/users/9").status, 200);
  // Accepts any 2xx status. The deletion also empties the store, which the last check of this test
  // relies on.
  EXPECT_EQ(api.Api("DELETE", "/api/users/9").status / 100, 2);
  // The shared beginning "topsecret" covers both passwords in the upload, in log entries of every
  // kind.
  EXPECT_EQ(api.Log().AllText().find("topsecret"), std::string::npos);

  // "a%2Fb" is the encoded form of "a/b" and is refused like it, because the check sees the
  // decoded value.
  for (const std::string serial : {"a/b", ".", "..", "a%2Fb"}) {
    SCOPED_TRACE(serial);
    EXPECT_EQ(api.Push("GET", "/iclock/cdata?SN=" + serial + "&options=all&pushver=2.4.1").status, 400);
    // PIN 5 would be acceptable on its own, so only the serial number can be the reason for the
    // refusal.
    EXPECT_EQ(api.Push("POST", "/iclock/cdata?SN=" + serial + "&table=USERINFO", "USER\tPIN=5\n").status, 400);
  }
  // User 9 was deleted above, so anything found here would have come from an upload under a
  // refused serial number.
  EXPECT_TRUE(api.Store().GetUsers(api.TenantContext()).empty());
}

}  // namespace
}  // namespace app::api::testing
