// Device listing, the five device commands and the command status, with terminals played
// over the push endpoint.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api_fixture.h"

namespace app::api::testing {
namespace {

namespace json = boost::json;
using ::testing::HasSubstr;

TEST(RestDevices, TerminalsAreListedUnderTheirTenantWithoutTheirKey) {
  ApiServers api;
  // DataOf returns null when the envelope has no data, so this also proves that an empty listing
  // is an array and not a missing field.
  EXPECT_EQ(DataOf(api.Api("GET", "/api/devices"), 200, "Devices retrieved successfully"), json::array());

  // Registers by hand because RegisterTerminal sends no key, and the checks below need one to look
  // for.
  ASSERT_EQ(api.Push("GET", "/iclock/cdata?SN=T1&options=all&pushver=2.4.1&pushcommkey=k3y-s3cret").status, 200);
  json::value list = DataOf(api.Api("GET", "/api/devices"), 200, "Devices retrieved successfully");
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.as_array().size(), 1u);
  // Refers into list, which must stay alive and unchanged while device is used.
  const json::object& device = list.as_array()[0].as_object();
  EXPECT_EQ(device.at("serialNumber"), "T1");
  EXPECT_EQ(device.at("connected"), true);
  EXPECT_EQ(device.at("Commands"), json::array());
  EXPECT_TRUE(device.contains("lastSeen"));

  json::value one = DataOf(api.Api("GET", "/api/devices/T1"), 200, "Device retrieved successfully");
  // The whole objects are compared, lastSeen included, so the terminal sends nothing between the
  // two requests.
  EXPECT_EQ(one, list.as_array()[0]);
  for (const char* target : {"/api/devices", "/api/devices/T1"}) {
    EXPECT_THAT(api.Api("GET", target).body, ::testing::Not(HasSubstr("k3y-s3cret"))) << target;
    // Leaving out the first letter catches the field name whether it starts with "P" or "p".
    EXPECT_THAT(api.Api("GET", target).body, ::testing::Not(HasSubstr("ushCommKey"))) << target;
  }
  // The device exists, but under another Host the answer is the one for an unknown serial number.
  ExpectError(api.Api("GET", "/api/devices/T1", {}, "other.example"), 404, "Not found", "Device not found");
}

// One row drives both the success and the failure test. The path is appended to
// "/api/commands/device/<serial>/", and failurePrefix is what the 500 message puts before the
// facade's own error.
struct DeviceCommand {
  const char* path;
  const char* message;
  const char* failurePrefix;
  const char* line;  // how the terminal receives it, after "C:<id>:"
};

// The attendance query is given only up to "EndTime="; the tests compare the start of the line, so
// the value after it is left unchecked.
const DeviceCommand kCommands[] = {
    {"reboot", "Reboot command queued successfully", "Failed to queue reboot command: ", "REBOOT"},
    {"unlock", "Unlock command queued successfully", "Failed to queue unlock command: ", "AC_UNLOCK"},
    {"query/users", "Query users command queued successfully", "Failed to queue query users command: ",
     "DATA QUERY USERINFO"},
    {"query/attendance", "Query attendance command queued successfully",
     "Failed to queue query attendance command: ", "DATA QUERY ATTLOG EndTime="},
    {"clear/attendance", "Clear attendance command queued successfully",
     "Failed to queue clear attendance command: ", "CLEAR LOG"},
};

// Each command is polled before the next is queued, so the reply to a poll has to begin with the
// id just returned.
TEST(RestDeviceCommands, EachCommandIsQueuedForTheTerminal) {
  ApiServers api;
  api.RegisterTerminal("T1");
  for (const DeviceCommand& c : kCommands) {
    json::value data =
        DataOf(api.Api("POST", std::string("/api/commands/device/T1/") + c.path), 200, c.message);
    ASSERT_TRUE(data.is_object()) << c.path;
    const std::string id(data.at("commandId").as_string());
    EXPECT_FALSE(id.empty());
    // The id must be made of digits only: npos means that no other character was found.
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
    HttpResponse poll = api.Push("GET", "/iclock/getrequest?SN=T1");
    EXPECT_THAT(poll.body, ::testing::StartsWith("C:" + id + ":" + c.line)) << c.path;
  }
}

// The three serial numbers fail at successive stages: NOPE is not in the store (404), OFF is
// stored as disconnected (400), and GHOST is connected according to the store but unknown to the
// facade, so only the queueing itself fails (500).
TEST(RestDeviceCommands, CommandsFailForUnknownDisconnectedAndUntrackedDevices) {
  ApiServers api;
  const platform::Context ctx = api.TenantContext();
  model::DeviceInfo info;
  api.Store().UpdateDevice(ctx, "OFF", info, false);
  api.Store().UpdateDevice(ctx, "GHOST", info, true);  // in the store only: the facade never heard of it
  for (const DeviceCommand& c : kCommands) {
    const std::string base = "/api/commands/device/";
    ExpectError(api.Api("POST", base + "NOPE/" + c.path), 404, "Not found", "Device not found");
    ExpectError(api.Api("POST", base + "OFF/" + c.path), 400, "Invalid request", "Device is not connected");
    ExpectError(api.Api("POST", base + "GHOST/" + c.path), 500, "Server error",
                std::string(c.failurePrefix) + "device not found or not connected: GHOST");
  }
}

// Follows one command through three states: queued (404), sent and pending, then answered. Each
// step depends on the one before it, so the order of the requests is part of the test.
TEST(RestDeviceCommands, StatusFollowsTheCommandFromQueueToReply) {
  ApiServers api;
  api.RegisterTerminal("T1");
  struct Case {
    const char* reply;  // the terminal's result line after "ID=<id>&"
    bool success;
    int64_t errorCode;
  };
  // The number after "Return=" comes back as errorCode: 0 counts as success, -1002 as failure.
  const Case cases[] = {{"Return=0&CMD=REBOOT", true, 0}, {"Return=-1002&CMD=REBOOT", false, -1002}};
  for (const Case& c : cases) {
    json::value queued = DataOf(api.Api("POST", "/api/commands/device/T1/reboot"), 200,
                                "Reboot command queued successfully");
    const std::string id(queued.at("commandId").as_string());
    const std::string statusPath = "/api/commands/status/" + id;

    // Waiting in the queue: no status yet.
    ExpectError(api.Api("GET", statusPath), 404, "Not found", "Command not found");

    // This poll hands the command to the terminal, and from here on the status can be found. It is
    // an ASSERT because the checks below mean nothing for a command that was not delivered.
    ASSERT_THAT(api.Push("GET", "/iclock/getrequest?SN=T1").body, HasSubstr("C:" + id + ":REBOOT"));
    json::value sent = DataOf(api.Api("GET", statusPath), 200, "Command status retrieved successfully");
    EXPECT_EQ(sent.at("id"), id.c_str());
    EXPECT_EQ(sent.at("deviceSN"), "T1");
    EXPECT_EQ(sent.at("type"), "REBOOT");
    EXPECT_EQ(sent.at("pending"), true);
    // The year 1 time stands for "not yet": after the poll, sent has a real time while executed
    // still has none.
    EXPECT_NE(sent.at("sent"), "0001-01-01T00:00:00Z");
    EXPECT_EQ(sent.at("executed"), "0001-01-01T00:00:00Z");
    // Another tenant does not see it.
    ExpectError(api.Api("GET", statusPath, {}, "other.example"), 404, "Not found", "Command not found");

    // Sends for example "ID=<id>&Return=0&CMD=REBOOT"; the id ties the result to the queued
    // command.
    ASSERT_EQ(api.Push("POST", "/iclock/devicecmd?SN=T1", "ID=" + id + "&" + c.reply + "\n").status, 200);
    json::value done = DataOf(api.Api("GET", statusPath), 200, "Command status retrieved successfully");
    EXPECT_EQ(done.at("pending"), false) << c.reply;
    EXPECT_NE(done.at("executed"), "0001-01-01T00:00:00Z");
    EXPECT_EQ(done.at("success"), c.success) << c.reply;
    EXPECT_EQ(done.at("errorCode"), c.errorCode) << c.reply;
    // The reply completes the record without touching the time of sending.
    EXPECT_EQ(done.at("sent"), sent.at("sent"));
  }
}

}  // namespace
}  // namespace app::api::testing
