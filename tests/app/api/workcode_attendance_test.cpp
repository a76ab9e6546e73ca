// The workcode, attendance and health endpoints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api_fixture.h"

namespace app::api::testing {
namespace {

namespace json = boost::json;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The rows in the middle must leave workcode 10 as it was created, since the read after them still
// expects the name "Lunch".
TEST(RestWorkcodes, CreateReadUpdateDelete) {
  ApiServers api;
  EXPECT_EQ(DataOf(api.Api("GET", "/api/workcodes"), 200, "Workcodes retrieved successfully"), json::array());
  EXPECT_EQ(DataOf(api.Api("POST", "/api/workcodes", R"({"code":"10","name":"Lunch"})"), 201,
                   "Workcode created successfully"),
            (json::value{{"code", "10"}}));

  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int status;
    const char* category;
    const char* message;
  };
  // For PUT, the unknown code 11 answers 404 even with a broken body, while the known code 10 with
  // the same body answers 400. So the lookup comes first, then parsing, then the check for a name.
  const Case bad[] = {
      {"POST", "/api/workcodes", R"({"code":"10","name":"Again"})", 409, "Conflict",
       "Workcode with this code already exists"},
      {"POST", "/api/workcodes", R"({"code":"11"})", 400, "Invalid request", "Code and name are required"},
      {"POST", "/api/workcodes", "{", 400, "Invalid request", "Invalid request body"},
      {"GET", "/api/workcodes/11", "", 404, "Not found", "Workcode not found"},
      {"PUT", "/api/workcodes/11", "{", 404, "Not found", "Workcode not found"},
      {"PUT", "/api/workcodes/10", "{", 400, "Invalid request", "Invalid request body"},
      {"PUT", "/api/workcodes/10", R"({"description":"x"})", 400, "Invalid request", "Name is required"},
      {"DELETE", "/api/workcodes/11", "", 404, "Not found", "Workcode not found"},
  };
  for (const Case& c : bad) {
    ExpectError(api.Api(c.method, c.target, c.body), c.status, c.category, c.message);
  }

  // Without a description, the workcode has no "description" key.
  EXPECT_EQ(DataOf(api.Api("GET", "/api/workcodes/10"), 200, "Workcode retrieved successfully"),
            (json::value{{"code", "10"}, {"name", "Lunch"}}));
  // The code in the path decides which record changes. "99" in the body is ignored, and both the
  // answer and the list below still show "10".
  EXPECT_EQ(DataOf(api.Api("PUT", "/api/workcodes/10", R"({"code":"99","name":"Break","description":"15 min"})"),
                   200, "Workcode updated successfully"),
            (json::value{{"code", "10"}}));
  EXPECT_EQ(DataOf(api.Api("GET", "/api/workcodes"), 200, "Workcodes retrieved successfully"),
            (json::array{{{"code", "10"}, {"name", "Break"}, {"description", "15 min"}}}));
  EXPECT_EQ(DataOf(api.Api("DELETE", "/api/workcodes/10"), 200, "Workcode deleted successfully"),
            (json::value{{"code", "10"}}));
  ExpectError(api.Api("GET", "/api/workcodes/10"), 404, "Not found", "Workcode not found");
}

// The same update is sent first with no terminal and then with one, so both the failure and the
// success path of queueing are seen. The deletion then aims at a serial that was never registered.
TEST(RestWorkcodes, SwitchesQueueTheChangeToTheTerminals) {
  ApiServers api;
  ASSERT_EQ(api.Api("POST", "/api/workcodes", R"({"code":"10","name":"Lunch","description":"noon"})").status, 201);

  // No terminal connected: the deletion stands and the failure is logged.
  ASSERT_EQ(api.Api("PUT", "/api/workcodes/10?updateDevices=true", R"({"name":"Lunch"})").status, 200);
  // The PUT above answered 200 all the same; the failed queueing shows only in the log.
  EXPECT_EQ(api.Log().Count("Failed to queue workcode update to devices"), 1u);

  api.RegisterTerminal("T1");
  ASSERT_EQ(api.Api("PUT", "/api/workcodes/10?updateDevices=true", R"({"name":"Meal"})").status, 200);
  // The PUT body has no description, so the command has no Description field either, not even the
  // "noon" given at creation.
  EXPECT_THAT(api.Push("GET", "/iclock/getrequest?SN=T1").body,
              AllOf(HasSubstr(":DATA UPDATE WORKCODE "), HasSubstr("PIN=10"), HasSubstr("Name=Meal"),
                    Not(HasSubstr("Description"))));
  auto queued = api.Log().WithMessage("Workcode update queued to devices");
  // Exactly one entry, because the earlier update that found no terminal must not be logged as
  // queued.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].Field("code"), "10");

  // OTHER is not a registered terminal. The workcode still leaves the store, and the request still
  // answers 200.
  ASSERT_EQ(api.Api("DELETE", "/api/workcodes/10?deleteFromDevices=true&deviceSN=OTHER").status, 200);
  EXPECT_FALSE(api.Store().GetWorkcode(api.TenantContext(), "10").has_value());
  auto warned = api.Log().WithMessage("Failed to queue workcode deletion from devices");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].level, platform::log::Level::kWarn);
  EXPECT_EQ(warned[0].Field("code"), "10");
  // T1 is connected but was not named, so it gets nothing: a deviceSN that cannot be reached does
  // not fall back to the other terminals.
  EXPECT_EQ(api.Push("GET", "/iclock/getrequest?SN=T1").body, "OK");
}

TEST(RestAttendance, EveryPunchOfTheTenantIsListed) {
  ApiServers api;
  EXPECT_EQ(DataOf(api.Api("GET", "/api/attendance"), 200, "Attendance records retrieved successfully"),
            json::array());

  api.RegisterTerminal("T1");
  // Fields are separated by tabs, one punch to a line. In the second line, after PIN 2 and the
  // time, come status 1, verify 15 and workcode 3, and these are the values expected in the list
  // below.
  ASSERT_EQ(api.Push("POST", "/iclock/cdata?SN=T1&table=ATTLOG",
                     "1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\n2\t2024-01-05 08:31:00\t1\t15\t3\t0\t0\n")
                .status,
            200);
  // This punch arrives under another host and so belongs to another tenant. PIN 3 must be missing
  // from the list below.
  ASSERT_EQ(api.Push("POST", "/iclock/cdata?SN=T2&table=ATTLOG", "3\t2024-01-05 09:00:00\t0\t1\t0\t0\t0\n",
                     "other.example")
                .status,
            200);
  HttpResponse res = api.Api("GET", "/api/attendance");
  EXPECT_TRUE(res.chunked) << "the list is streamed";
  EXPECT_EQ(res.body.back(), '\n');
  // The times are sent without a zone and come back unshifted with a "Z". The first punch has
  // workcode 0 and therefore no "workcode" key.
  EXPECT_EQ(DataOf(res, 200, "Attendance records retrieved successfully"),
            (json::array{{{"pin", "1"}, {"dateTime", "2024-01-05T08:30:00Z"}, {"status", 0}, {"verify", 1}},
                         {{"pin", "2"}, {"dateTime", "2024-01-05T08:31:00Z"}, {"status", 1}, {"verify", 15},
                          {"workcode", 3}}}));
}

TEST(RestAttendance, ALongListArrivesWhole) {
  ApiServers api;
  // Several devices and enough punches for many batches and chunks.
  constexpr int kPerDevice = 25000;
  // Each PIN is the device letter plus a running number, A0 to A24999 for the first device, so the
  // check at the end can tell which device a punch came from and what its place was.
  for (const std::string sn : {"A", "B", "C"}) {
    std::vector<model::AttendanceRecord> punches(kPerDevice);
    for (int i = 0; i < kPerDevice; ++i) {
      punches[i].PIN = sn + std::to_string(i);
      punches[i].DateTime = platform::Time::FromUnix(1'700'000'000 + i);
    }
    // Filling the store directly avoids pushing 75,000 punches through the terminal endpoint.
    api.Store().AddAttendanceRecords(api.TenantContext(), sn, punches);
  }
  // Parsing the whole body is a test in itself: a lost or doubled comma between two batches would
  // make it invalid JSON.
  json::value data = DataOf(api.Api("GET", "/api/attendance"), 200, "Attendance records retrieved successfully");
  ASSERT_TRUE(data.is_array());
  ASSERT_EQ(data.as_array().size(), 3u * kPerDevice);
  // Holds the next number expected for each device letter; a letter seen for the first time starts
  // at 0. After A0 to A16, the next punch of A must be A17. The order of the devices among
  // themselves is left open.
  std::map<char, int> next;
  for (const json::value& punch : data.as_array()) {
    const std::string pin(punch.at("pin").as_string());
    ASSERT_EQ(pin.substr(1), std::to_string(next[pin[0]]++)) << "each device's punches in arrival order";
  }
}

// The answer is 501 whatever the id, even though no punch has been stored.
TEST(RestAttendance, SingleRecordsAreNotImplemented) {
  ApiServers api;
  ExpectError(api.Api("GET", "/api/attendance/42"), 501, "Not implemented",
              "Getting a specific attendance record is not implemented");
  ExpectError(api.Api("DELETE", "/api/attendance/42"), 501, "Not implemented",
              "Deleting a specific attendance record is not implemented");
}

TEST(RestHealth, ReportWithoutEnvelopeKeysAscending) {
  ApiServers api;
  HttpResponse fresh = api.Api("GET", "/api/health");
  EXPECT_EQ(fresh.status, 200);
  EXPECT_EQ(fresh.Header("Content-Type"), "application/json");
  // The text is compared as a whole because key order and the closing newline are part of what is
  // checked; parsed JSON objects would compare equal in any order. The newline is a separate
  // literal because a raw string does not read escapes.
  EXPECT_EQ(fresh.body, R"({"devices":{},"integration":{"enabled":false},"orvex":{"running":true},"status":"ok"})"
                        "\n");

  // T2 is registered first, so finding T1 in front below shows sorting and not order of arrival.
  api.RegisterTerminal("T2");
  api.RegisterTerminal("T1");
  json::value report = JSONOf(api.Api("GET", "/api/health"));
  const json::object& devices = report.at("devices").as_object();
  ASSERT_EQ(devices.size(), 2u);
  // The parsed object keeps its keys in the order of the text, so its first key is the first one
  // in the body.
  EXPECT_EQ(devices.begin()->key(), "T1");
  for (const auto& [sn, entry] : devices) {
    EXPECT_EQ(entry.at("connected"), true) << sn;
    const std::string lastSeen(entry.at("lastSeen").as_string());
    EXPECT_EQ(lastSeen.find('.'), std::string::npos) << lastSeen << ": whole seconds";
    // The report must show the time held in the store, not the moment of the request.
    EXPECT_EQ(lastSeen,
              platform::FormatRFC3339Seconds(api.Store().GetDevice(api.TenantContext(), std::string(sn))->LastSeen));
  }
}

}  // namespace
}  // namespace app::api::testing
