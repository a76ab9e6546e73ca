/*
 * Checks how device records are created, replaced, refused and written as JSON. The fixture tests
 * drive the manager under one tenant context and read the record back through it, moving a manual
 * clock by hand so that lastSeen has an exact expected value. A full update replaces the whole
 * record, while a status update touches two fields or creates a bare record. The last test builds
 * records directly and compares their complete JSON text.
 */
#include "app/storage/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "storage_fixture.h"

namespace app::storage {
namespace {

using ::testing::IsEmpty;
using namespace std::chrono_literals;
namespace log = platform::log;

const platform::Time kLater = testing::kStart.Add(30s);  // 2025-03-01T10:15:30Z

class StorageDevices : public testing::StorageTest {};

TEST_F(StorageDevices, DeviceInfoIsReplacedWhole) {
  model::DeviceInfo first;
  first.SerialNumber = "SN1";
  first.FirmwareVersion = "Ver 8.0";
  first.IPAddress = "10.0.0.5";
  first.UserCount = 12;
  first.PushCommKey = "secret";
  first.Stamps = model::Stamps::NewFresh();
  manager_->UpdateDevice(ctx_, "SN1", first, true);
  // Without this step both updates would carry the same time, and lastSeen could not show that the
  // second one refreshed it.
  clock_->Advance(30s);
  // The serial number given to the operation wins over the one inside the info.
  model::DeviceInfo second;
  second.SerialNumber = "OTHER";
  second.Language = "69";
  manager_->UpdateDevice(ctx_, "SN1", second, true);

  auto device = manager_->GetDevice(ctx_, "SN1");
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->SerialNumber, "SN1");
  EXPECT_EQ(device->Language, "69");
  EXPECT_EQ(device->FirmwareVersion, "");
  EXPECT_EQ(device->IPAddress, "");
  EXPECT_EQ(device->UserCount, 0);
  EXPECT_EQ(device->PushCommKey, "");
  // The first info had stamps and the second has none; the old pointer is not carried over, just
  // as the old strings and the count of 12 are not.
  EXPECT_EQ(device->Stamps, nullptr);
  EXPECT_TRUE(device->Connected);
  EXPECT_EQ(device->LastSeen, kLater);
  EXPECT_THAT(device->Commands, IsEmpty());
  EXPECT_FALSE(manager_->GetDevice(ctx_, "OTHER").has_value());
  EXPECT_EQ(manager_->GetDevices(ctx_).size(), 1u);
}

TEST_F(StorageDevices, StatusUpdateOfUnknownDeviceCreatesBareRecordWithLiveStamps) {
  manager_->UpdateDeviceStatus(ctx_, "SN2", true);
  manager_->UpdateStamp(ctx_, "SN2", "ATTLOG", 120);  // after the record was made
  // "FP" is another name for the FINGERTMP stamp: the 7 appears under that key in the JSON below.
  manager_->UpdateStamp(ctx_, "SN2", "FP", 7);

  auto device = manager_->GetDevice(ctx_, "SN2");
  ASSERT_TRUE(device.has_value());
  // This compares pointers, not contents. The record holds the same stamps object that UpdateStamp
  // changes, which is why updates made after its creation show up in it.
  EXPECT_EQ(device->Stamps, manager_->GetStamps(ctx_, "SN2"));
  EXPECT_EQ(model::ToJSON(*device),
            R"({"serialNumber":"SN2","stamps":{"stamps":{"ATTLOG":120,"ATTPHOTO":0,"BIODATA":0,"BIOPHOTO":0,)"
            R"("ERRORLOG":0,"FACE":0,"FINGERTMP":7,"IDCARD":0,"OPERLOG":0,"USERINFO":0,"USERPIC":0}},)"
            R"("connected":true,"lastSeen":"2025-03-01T10:15:00Z","Commands":[]})");
}

TEST_F(StorageDevices, StatusUpdateOfKnownDeviceChangesOnlyConnectedAndLastSeen) {
  model::DeviceInfo info;
  info.FirmwareVersion = "Ver 8.0";
  manager_->UpdateDevice(ctx_, "SN1", info, true);
  clock_->Advance(30s);
  // Goes from connected to disconnected 30 seconds later, so both fields have to differ from what
  // UpdateDevice stored.
  manager_->UpdateDeviceStatus(ctx_, "SN1", false);

  auto device = manager_->GetDevice(ctx_, "SN1");
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->FirmwareVersion, "Ver 8.0");
  // The info came without stamps, and a status update does not attach any to an existing record,
  // unlike one that creates the record.
  EXPECT_EQ(device->Stamps, nullptr);
  EXPECT_FALSE(device->Connected);
  EXPECT_EQ(device->LastSeen, kLater);
}

TEST_F(StorageDevices, EmptySerialNumberIsRefused) {
  // Both calls return nothing to check, so the refusal is observed through the error each one logs
  // and, after the loop, through the absence of any record.
  struct Case {
    std::function<void()> run;
    const char* message;
  } cases[] = {
      {[&] { manager_->UpdateDevice(ctx_, "", model::DeviceInfo(), true); },
       "UpdateDevice called with empty serialNumber, operation skipped."},
      {[&] { manager_->UpdateDeviceStatus(ctx_, "", true); },
       "UpdateDeviceStatus called with empty serialNumber, operation skipped."},
  };
  for (const Case& c : cases) {
    c.run();
    EXPECT_EQ(Only(c.message).level, log::Level::kError);
  }
  EXPECT_THAT(manager_->GetDevices(ctx_), IsEmpty());
  EXPECT_FALSE(manager_->GetDevice(ctx_, "").has_value());
}

TEST_F(StorageDevices, NoDevicesIsAnEmptyJSONArray) {
  EXPECT_EQ(model::ToJSON(manager_->GetDevices(ctx_)), "[]");
}

TEST_F(StorageDevices, CommandsAreNeverFound) {
  // One device comes from a full update and one from a status update, so the lookups below fail
  // with both kinds of record present.
  manager_->UpdateDevice(ctx_, "SN1", {}, true);
  manager_->UpdateDeviceStatus(ctx_, "SN2", true);
  EXPECT_FALSE(manager_->GetCommandByID(ctx_, "1").has_value());
  EXPECT_FALSE(manager_->GetCommandByID(ctx_, "").has_value());
}

// The device record's JSON form: DeviceInfo's members without its own "lastSeen", then
// "connected", the record's "lastSeen" and "Commands"; never the communication key.
TEST(StorageDeviceJSON, ExactForm) {
  auto stamps = model::Stamps::NewFresh();
  stamps->Set("ATTLOG", 120);
  Device full;
  // Assigns only the DeviceInfo part of the record. Device has a LastSeen of its own that hides
  // the inherited one, so the two can hold different times.
  static_cast<model::DeviceInfo&>(full) = model::DeviceInfo{
      .SerialNumber = "SN1", .DeviceModel = "M", .DeviceName = "N", .FirmwareVersion = "F",
      .IPAddress = "10.0.0.5", .MAC = "00:11", .Platform = "P", .LastSeen = kLater, .UserCount = 1,
      .FingerprintCount = 2, .AttendanceRecordCount = 3, .FPAlgorithmVersion = "10", .FaceAlgorithmVersion = "7",
      .EnrolledFaceCount = 4, .FaceEnrollTemplatesRequired = 5, .DeviceFunctions = "1-0", .PushVersion = "2.4.1",
      .PushOptions = "a,b", .Language = "69", .PushCommKey = "pushkey-secret", .DeviceType = "T",
      .Stamps = stamps};
  full.Connected = true;
  // The inherited LastSeen is 10:15:30 and this one 10:15:00; the expected text has 10:15:00,
  // which shows which of them is written.
  full.LastSeen = testing::kStart;

  const std::string json = model::ToJSON(full);
  EXPECT_EQ(json,
            R"({"serialNumber":"SN1","deviceModel":"M","deviceName":"N","firmwareVersion":"F","ipAddress":"10.0.0.5",)"
            R"("mac":"00:11","platform":"P","userCount":1,"fingerprintCount":2,"attendanceRecordCount":3,)"
            R"("fpAlgorithmVersion":"10","faceAlgorithmVersion":"7","enrolledFaceCount":4,)"
            R"("faceEnrollTemplatesRequired":5,"deviceFunctions":"1-0","pushVersion":"2.4.1","pushOptions":"a,b",)"
            R"("language":"69","deviceType":"T","stamps":{"stamps":{"ATTLOG":120,"ATTPHOTO":0,"BIODATA":0,)"
            R"("BIOPHOTO":0,"ERRORLOG":0,"FACE":0,"FINGERTMP":0,"IDCARD":0,"OPERLOG":0,"USERINFO":0,"USERPIC":0}},)"
            R"("connected":true,"lastSeen":"2025-03-01T10:15:00Z","Commands":[]})");
  // Searches for the value rather than a member name, so the key would be caught under whatever
  // name it was written.
  EXPECT_EQ(json.find("pushkey-secret"), std::string::npos);

  // Empty strings, zero counts and null stamps are left out of the JSON, but "connected",
  // "lastSeen" and "Commands" are written even at their defaults; an unset time reads as year 1.
  Device bare;
  bare.SerialNumber = "SN2";
  // A list goes through the same form.
  EXPECT_EQ(model::ToJSON(std::vector<Device>{bare}),
            R"([{"serialNumber":"SN2","connected":false,"lastSeen":"0001-01-01T00:00:00Z","Commands":[]}])");
}

}  // namespace
}  // namespace app::storage
