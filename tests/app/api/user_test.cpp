// The user and fingerprint endpoints, with terminals played over the push endpoint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api_fixture.h"

namespace app::api::testing {
namespace {

namespace json = boost::json;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The steps share one store and build on each other: PIN 7, created first, is what the 409 row
// collides with, and PINs 7 and 8 are what the reads further down expect.
TEST(RestUsers, CreateReadAndValidate) {
  ApiServers api;
  // An empty store is listed as an empty array, not as null or a 404.
  EXPECT_EQ(DataOf(api.Api("GET", "/api/users"), 200, "Users retrieved successfully"), json::array());

  // The answer carries only the PIN, so the name, card and password sent in are not echoed back.
  EXPECT_EQ(DataOf(api.Api("POST", "/api/users", R"({"pin":"7","name":"Ann","password":"s3cret","card":"99"})"),
                   201, "User created successfully"),
            (json::value{{"pin", "7"}}));
  // Keys match without regard to case; unknown keys are ignored; trailing data is not read.
  EXPECT_EQ(api.Api("POST", "/api/users", R"({"PIN":"8","NAME":"Bob","shoeSize":44} trailing)").status, 201);

  struct Case {
    const char* body;
    int status;
    const char* category;
    const char* message;
  };
  // A missing PIN or name gets the "required" message, but a PIN sent as the number 9 is a type
  // mismatch and gets the same message as text that is not JSON. Only the duplicate PIN is a
  // conflict.
  const Case bad[] = {
      {R"({"pin":"7","name":"Again"})", 409, "Conflict", "User with this PIN already exists"},
      {R"({"pin":"9"})", 400, "Invalid request", "PIN and name are required"},
      {R"({"name":"NoPin"})", 400, "Invalid request", "PIN and name are required"},
      {"not json", 400, "Invalid request", "Invalid request body"},
      {"", 400, "Invalid request", "Invalid request body"},
      {R"({"pin":9,"name":"Num"})", 400, "Invalid request", "Invalid request body"},
  };
  for (const Case& c : bad) ExpectError(api.Api("POST", "/api/users", c.body), c.status, c.category, c.message);

  // Values that were not given are left out of the record instead of being sent empty: Ann has a
  // card but no other optional key, and Bob, created without a card, has only PIN and name.
  EXPECT_EQ(DataOf(api.Api("GET", "/api/users/7"), 200, "User retrieved successfully"),
            (json::value{{"pin", "7"}, {"name", "Ann"}, {"card", "99"}}));
  EXPECT_EQ(DataOf(api.Api("GET", "/api/users/8"), 200, "User retrieved successfully"),
            (json::value{{"pin", "8"}, {"name", "Bob"}}));
  ExpectError(api.Api("GET", "/api/users/404"), 404, "Not found", "User not found");
  // The password is stored, never shown.
  EXPECT_EQ(api.Store().GetUser(api.TenantContext(), "7")->Password, "s3cret");
  // Both the list and the single record are searched, for the key name as well as the value, so a
  // password sent under another key would also be caught.
  for (const char* target : {"/api/users", "/api/users/7"}) {
    EXPECT_THAT(api.Api("GET", target).body, AllOf(Not(HasSubstr("password")), Not(HasSubstr("s3cret")))) << target;
  }
}

// PUT checks in a fixed order: the user must exist, then the body must parse, then the name must
// be there. After that the stored record is replaced, not merged.
TEST(RestUsers, UpdateReplacesTheRecordWholeUnderThePathsPIN) {
  ApiServers api;
  ASSERT_EQ(api.Api("POST", "/api/users", R"({"pin":"7","name":"Ann","card":"99","group":2,"privilege":14})").status,
            201);
  // The body is broken as well, yet the answer is 404, which shows that the lookup comes before
  // parsing.
  ExpectError(api.Api("PUT", "/api/users/8", "not json"), 404, "Not found", "User not found");
  ExpectError(api.Api("PUT", "/api/users/7", "not json"), 400, "Invalid request", "Invalid request body");
  ExpectError(api.Api("PUT", "/api/users/7", R"({"card":"1"})"), 400, "Invalid request", "Name is required");

  // The PIN in the path wins: "123" in the body is ignored, and the answer names 7. The read that
  // follows has no card, group or privilege, because the new body did not repeat them.
  EXPECT_EQ(DataOf(api.Api("PUT", "/api/users/7", R"({"pin":"123","name":"Anna"})"), 200, "User updated successfully"),
            (json::value{{"pin", "7"}}));
  EXPECT_EQ(DataOf(api.Api("GET", "/api/users/7"), 200, "User retrieved successfully"),
            (json::value{{"pin", "7"}, {"name", "Anna"}}));
  // The PIN from the body must not have created or renamed a user.
  ExpectError(api.Api("GET", "/api/users/123"), 404, "Not found", "User not found");
}

TEST(RestUsers, DeleteRemovesTheUserAndItsTemplates) {
  ApiServers api;
  ASSERT_EQ(api.Api("POST", "/api/users", R"({"pin":"7","name":"Ann"})").status, 201);
  model::Fingerprint fp;
  fp.PIN = "7";
  fp.FingerID = 1;
  // The template goes straight into the store, so this test needs no terminal.
  api.Store().AddOrUpdateFingerprint(api.TenantContext(), fp);

  EXPECT_EQ(DataOf(api.Api("DELETE", "/api/users/7"), 200, "User deleted successfully"), (json::value{{"pin", "7"}}));
  ExpectError(api.Api("DELETE", "/api/users/7"), 404, "Not found", "User not found");
  // Asking the store directly shows that the template itself is gone, not just the user it
  // belonged to.
  EXPECT_FALSE(api.Store().GetFingerprint(api.TenantContext(), "7", 1).has_value());
}

// What each terminal receives on its next poll ("OK" when nothing waits).
std::map<std::string, std::string> PollAll(ApiServers& api, const std::vector<std::string>& serials) {
  // A poll takes what is queued, so polling again without a new change gives "OK". The tests below
  // count on this to tie each command to the step just before it.
  std::map<std::string, std::string> out;
  for (const std::string& sn : serials) out[sn] = api.Push("GET", "/iclock/getrequest?SN=" + sn).body;
  return out;
}

TEST(RestUsers, SwitchesQueueTheChangeToTheTerminals) {
  ApiServers api;
  api.RegisterTerminal("T1");
  api.RegisterTerminal("T2");
  const std::vector<std::string> terminals{"T1", "T2"};

  // createOnDevices to every connected terminal, with the defaults the terminal expects.
  ASSERT_EQ(api.Api("POST", "/api/users?createOnDevices=true", R"({"pin":"7","name":"Ann"})").status, 201);
  for (const auto& [sn, body] : PollAll(api, terminals)) {
    // A tab right after "Passwd=" and "Card=" means that the field is sent with an empty value
    // rather than left out. Pri=0 is the privilege sent when the request gives none.
    EXPECT_THAT(body, AllOf(HasSubstr(":DATA UPDATE USERINFO "), HasSubstr("PIN=7\t"), HasSubstr("Name=Ann"),
                            HasSubstr("Pri=0"), HasSubstr("Passwd=\t"), HasSubstr("Card=\t")))
        << sn;
  }
  auto queued = api.Log().WithMessage("User creation queued to devices");
  // One request makes one log entry even though two terminals got the command.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].Field("pin"), "7");
  EXPECT_TRUE(queued[0].HasField("commandIDs"));

  // Only "true" switches; deviceSN picks one terminal.
  ASSERT_EQ(api.Api("POST", "/api/users?createOnDevices=True", R"({"pin":"8","name":"Bob"})").status, 201);
  // "True" with a capital still creates the user, but neither terminal gets a command.
  EXPECT_EQ(PollAll(api, terminals), (std::map<std::string, std::string>{{"T1", "OK"}, {"T2", "OK"}}));
  ASSERT_EQ(api.Api("PUT", "/api/users/8?updateDevices=true&deviceSN=T2", R"({"name":"Bobby"})").status, 200);
  auto polled = PollAll(api, terminals);
  EXPECT_EQ(polled["T1"], "OK");
  EXPECT_THAT(polled["T2"], AllOf(HasSubstr(":DATA UPDATE USERINFO "), HasSubstr("Name=Bobby")));

  // Without deviceSN the deletion goes to both terminals, although the last update of this user
  // went to T2 alone.
  ASSERT_EQ(api.Api("DELETE", "/api/users/8?deleteFromDevices=true").status, 200);
  for (const auto& [sn, body] : PollAll(api, terminals)) EXPECT_THAT(body, HasSubstr(":DATA DELETE USERINFO PIN=8")) << sn;
}

TEST(RestUsers, AFailureToQueueIsLoggedAndTheChangeStands) {
  ApiServers api;
  // The store knows this device, but it is not connected. No other terminal is registered, so
  // neither the broadcast creation nor the deletion aimed at OFF finds a receiver.
  api.Store().UpdateDevice(api.TenantContext(), "OFF", model::DeviceInfo{}, false);
  ASSERT_EQ(api.Api("POST", "/api/users?createOnDevices=true", R"({"pin":"7","name":"Ann"})").status, 201);
  ASSERT_EQ(api.Api("DELETE", "/api/users/7?deleteFromDevices=true&deviceSN=OFF").status, 200);
  EXPECT_FALSE(api.Store().GetUser(api.TenantContext(), "7").has_value());

  // Both requests above answered with success, so the log is where the failure to queue shows up.
  for (const char* message : {"Failed to queue user creation on devices", "Failed to queue user deletion from devices"}) {
    auto warned = api.Log().WithMessage(message);
    ASSERT_EQ(warned.size(), 1u) << message;
    EXPECT_EQ(warned[0].level, platform::log::Level::kWarn);
    // A missing "error" field becomes an empty string here, which fails the match instead of
    // reading an empty optional.
    EXPECT_THAT(warned[0].Field("error").value_or(""), HasSubstr("no connected devices available"));
    EXPECT_EQ(warned[0].Field("pin"), "7");
  }
}

TEST(RestFingerprints, TemplatesAreReadAndDeletedByPINAndFinger) {
  ApiServers api;
  api.RegisterTerminal("T1");
  // The terminal uploads a template for a PIN that has no user record.
  ASSERT_EQ(api.Push("POST", "/iclock/cdata?SN=T1&table=OPERLOG", "FP\tPIN=5\tFID=1\tSize=4\tValid=1\tTMP=QUJD\n")
                .status,
            200);
  json::value fp = DataOf(api.Api("GET", "/api/users/5/fingerprints/1"), 200, "Fingerprint retrieved successfully");
  EXPECT_EQ(fp.at("pin"), "5");
  EXPECT_EQ(fp.at("fingerId"), 1);
  EXPECT_EQ(fp.at("template"), "QUJD");
  // The list needs a user record while a single template does not, so PIN 5 gives a 404 here
  // although its finger 1 was just read.
  ExpectError(api.Api("GET", "/api/users/5/fingerprints"), 404, "Not found", "User not found");

  // Text, a fraction and a number too large for 64 bits are all refused as a bad format, before
  // any lookup could answer 404.
  for (const char* finger : {"abc", "1.5", "99999999999999999999"}) {
    for (const char* method : {"GET", "DELETE"}) {
      ExpectError(api.Api(method, std::string("/api/users/5/fingerprints/") + finger), 400, "Invalid request",
                  "Invalid finger ID format");
    }
  }
  ExpectError(api.Api("GET", "/api/users/5/fingerprints/2"), 404, "Not found", "Fingerprint not found");
  // A leading plus sign is accepted: "+1" is read as finger 1 and gives the same template.
  EXPECT_EQ(DataOf(api.Api("GET", "/api/users/5/fingerprints/+1"), 200, "Fingerprint retrieved successfully"), fp);

  // Once the user exists, the template uploaded earlier appears in its list, because the two are
  // joined by PIN alone.
  ASSERT_EQ(api.Api("POST", "/api/users", R"({"pin":"5","name":"Eve"})").status, 201);
  EXPECT_EQ(DataOf(api.Api("GET", "/api/users/5/fingerprints"), 200, "Fingerprints retrieved successfully"),
            json::array{fp});
  // Nothing may be waiting before the deletion, so the command polled afterwards can only come
  // from it.
  ASSERT_EQ(api.Push("GET", "/iclock/getrequest?SN=T1").body, "OK");

  EXPECT_EQ(DataOf(api.Api("DELETE", "/api/users/5/fingerprints/1?deleteFromDevices=true"), 200,
                   "Fingerprint deleted successfully"),
            (json::value{{"fingerId", 1}, {"pin", "5"}}));
  EXPECT_THAT(api.Push("GET", "/iclock/getrequest?SN=T1").body, HasSubstr(":DATA DELETE FINGERTMP FID=1\tPIN=5"));
  ExpectError(api.Api("DELETE", "/api/users/5/fingerprints/1"), 404, "Not found", "Fingerprint not found");
  // The user is still there, so its list is now empty rather than a 404.
  EXPECT_EQ(DataOf(api.Api("GET", "/api/users/5/fingerprints"), 200, "Fingerprints retrieved successfully"),
            json::array());
}

}  // namespace
}  // namespace app::api::testing
