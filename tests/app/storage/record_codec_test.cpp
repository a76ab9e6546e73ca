// The compact record form: every field survives the round trip, a punch batch stays small,
// and a damaged blob is an error rather than a read past its end.
#include "app/storage/record_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "model/json.h"

namespace app::storage {
namespace {

// Sets only the PIN and the time; every other column keeps the default of AttendanceRecord, so a
// test states just the fields it cares about.
model::AttendanceRecord Punch(std::string pin, int64_t sec, int32_t nsec = 0, int32_t offset = 0) {
  model::AttendanceRecord p;
  p.PIN = std::move(pin);
  p.DateTime = platform::Time{sec, nsec, offset};
  return p;
}

// Equal in every column, the display offset included (AttendanceRecord's time compares the
// instant only).
void ExpectSamePunches(const std::vector<model::AttendanceRecord>& got,
                       const std::vector<model::AttendanceRecord>& want) {
  // Must stop here on a size mismatch, because the loop indexes want by got's length. ASSERT_EQ
  // returns from this helper only; the calling test goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(model::ToJSON(got[i]), model::ToJSON(want[i])) << i;
    EXPECT_EQ(got[i].DateTime.offset, want[i].DateTime.offset) << i;
    EXPECT_EQ(got[i].Reserved1, want[i].Reserved1) << i;
    EXPECT_EQ(got[i].Reserved2, want[i].Reserved2) << i;
  }
}

// Neighbouring times take awkward steps: the first two are equal, the third lies 4100 seconds
// earlier (1740820000 against 1740824100), and later ones jump to extremes. The PINs include an
// empty one and one with multi-byte and control characters.
std::vector<model::AttendanceRecord> EveryKindOfPunch() {
  std::vector<model::AttendanceRecord> punches = {
      Punch("1", 1740824100), Punch("1", 1740824100), Punch("", 1740820000),  // back in time
      Punch("2000000001", platform::Time::kZeroUnix), Punch("7", std::numeric_limits<int64_t>::max() / 4),
      Punch("\xe2\x82\xac\t\n", 0, 999999999, -18000),
  };
  // Record 1 shares PIN and time with record 0, so only these columns tell the two apart. Both
  // ends of the int64_t range and small negative values must come back unchanged.
  punches[1].Status = -1;
  punches[1].Verify = std::numeric_limits<int64_t>::max();
  punches[1].Workcode = std::numeric_limits<int64_t>::min();
  punches[1].Reserved1 = 3;
  punches[1].Reserved2 = -4;
  punches[2].MaskFlag = true;
  punches[2].Temperature = 36.6;
  punches[3].ConvTemperature = -0.0001;
  return punches;
}

TEST(RecordCodec, PunchBatchesRoundTrip) {
  const std::vector<std::vector<model::AttendanceRecord>> batches = {{}, {Punch("9", 1)}, EveryKindOfPunch()};
  for (const auto& batch : batches) {
    const std::string bytes = EncodePunches(batch);
    // Starts with one record in place, so that a decoder which cleared or overwrote the vector
    // would fail the size and "before" checks. An Error converts to true when set, hence
    // ASSERT_FALSE for success.
    std::vector<model::AttendanceRecord> got = {Punch("before", 5)};
    ASSERT_FALSE(DecodePunches(AsBytes(bytes), got));
    ASSERT_EQ(got.size(), batch.size() + 1);
    EXPECT_EQ(got[0].PIN, "before") << "decoding appends";
    ExpectSamePunches({got.begin() + 1, got.end()}, batch);
  }
}

TEST(RecordCodec, ATypicalPunchTakesAboutADozenBytesBesideItsPIN) {
  std::vector<model::AttendanceRecord> batch;
  for (int i = 0; i < 100; ++i) {
    batch.push_back(Punch(std::to_string(1000 + i), 1740824100 + i * 37));
    batch.back().Verify = 1;
  }
  // PINs run from 1000 to 1099, four characters each, which gives the 4 in the bound. The limit is
  // 1600 bytes for the whole batch, whatever the encoder adds once per batch included.
  EXPECT_LE(EncodePunches(batch).size(), 100u * (4 + 12));
}

TEST(RecordCodec, OperationLogsRoundTrip) {
  std::vector<model::OperationLog> logs(3);
  // Values are positional and follow the field order of OperationLog. The third entry is 100
  // seconds older than the first, and the second has a default time with negative numbers on both
  // sides of it.
  logs[0] = {4, 14, platform::Time{1740824100, 0, 3600}, 1, 2, 3, 4};
  logs[1] = {-1, 0, platform::Time{}, 0, 0, 0, -9};
  logs[2] = {5, 7, platform::Time{1740824000, 5, 0}, 0, 0, 0, 0};
  std::vector<model::OperationLog> got;
  ASSERT_FALSE(DecodeOperationLogs(AsBytes(EncodeOperationLogs(logs)), got));
  ASSERT_EQ(got.size(), logs.size());
  for (size_t i = 0; i < logs.size(); ++i) {
    EXPECT_EQ(model::ToJSON(got[i]), model::ToJSON(logs[i]));
    EXPECT_EQ(got[i].Time.offset, logs[i].Time.offset);
    EXPECT_EQ(got[i].Reserved, logs[i].Reserved);
  }
}

TEST(RecordCodec, KeyedRecordsRoundTrip) {
  // The empty serial number in the middle of the list must keep its place. Password gets a check
  // of its own below, so that the test does not depend on the JSON form carrying it.
  model::User user{"7", "Ann \"A\"", "s3cret", "[0B00E300]", 3, "0001", 14, "2025-01-01", "", {"SN1", "", "SN2"}};
  model::User gotUser;
  ASSERT_FALSE(DecodeUser(AsBytes(EncodeUser(user)), gotUser));
  EXPECT_EQ(model::ToJSON(gotUser), model::ToJSON(user));
  EXPECT_EQ(gotUser.Password, "s3cret");

  const model::Fingerprint fp{"7", 6, 8, true, "QUJDREVGR0g="};
  model::Fingerprint gotFP;
  ASSERT_FALSE(DecodeFingerprint(AsBytes(EncodeFingerprint(fp)), gotFP));
  EXPECT_EQ(model::ToJSON(gotFP), model::ToJSON(fp));

  // A template of 5000 bytes needs a length that does not fit in a single byte.
  const model::Face face{"8", 50, 4, false, std::string(5000, 'F')};
  model::Face gotFace;
  ASSERT_FALSE(DecodeFace(AsBytes(EncodeFace(face)), gotFace));
  EXPECT_EQ(gotFace.PIN, face.PIN);
  EXPECT_EQ(gotFace.FaceID, face.FaceID);
  EXPECT_EQ(gotFace.Template, face.Template);

  const model::Workcode wc{"W1", "Night", "<&>"};
  model::Workcode gotWC;
  ASSERT_FALSE(DecodeWorkcode(AsBytes(EncodeWorkcode(wc)), gotWC));
  EXPECT_EQ(model::ToJSON(gotWC), model::ToJSON(wc));
}

TEST(RecordCodec, DeviceRoundTripsWithoutItsSecretOrStamps) {
  Device d;
  d.SerialNumber = "SN1";
  d.DeviceName = "Front door";
  d.FirmwareVersion = "Ver 8.0.4";
  d.UserCount = 12;
  d.EnrolledFaceCount = -1;
  d.PushCommKey = "secret key";
  d.Language = "69";
  d.Stamps = model::Stamps::NewFresh();
  d.Connected = true;
  d.LastSeen = platform::Time{1740824100, 123456789, 3600};
  Device got;
  bool hasStamps = false;
  const std::string bytes = EncodeDevice(d);
  EXPECT_EQ(bytes.find("secret key"), std::string::npos);
  ASSERT_FALSE(DecodeDevice(AsBytes(bytes), got, hasStamps));
  EXPECT_TRUE(hasStamps);
  // Decoding only reports through hasStamps that the device had stamps; the pointer stays null and
  // the caller has to supply them.
  EXPECT_EQ(got.Stamps, nullptr);
  EXPECT_EQ(got.PushCommKey, "");
  // The stamps are put back before the comparison, since the decoder left them out. PushCommKey
  // still differs between the two devices, so the JSON forms can be equal only if they omit it.
  got.Stamps = d.Stamps;
  EXPECT_EQ(model::ToJSON(got), model::ToJSON(d));
  EXPECT_EQ(got.LastSeen.offset, 3600);

  // hasStamps is still true from the first decode, so this also proves that the decoder writes the
  // flag when there are no stamps.
  d.Stamps = nullptr;
  ASSERT_FALSE(DecodeDevice(AsBytes(EncodeDevice(d)), got, hasStamps));
  EXPECT_FALSE(hasStamps);
}

TEST(RecordCodec, DamagedBlobsAreErrors) {
  const std::string batch = EncodePunches(EveryKindOfPunch());
  // Every truncation, and the batch with bytes added or its format or count altered.
  std::vector<std::string> damaged;
  for (size_t n = 0; n < batch.size(); ++n) damaged.push_back(batch.substr(0, n));
  damaged.push_back(batch + "x");
  damaged.push_back("\x02" + batch.substr(1));
  // The batch holds six punches, so its count takes the one byte that substr(2) skips. Read as
  // base-128 groups, the five bytes put in its place give 4294967295, far more records than the
  // blob can hold.
  std::string hugeCount = batch.substr(0, 1) + "\xff\xff\xff\xff\x0f" + batch.substr(2);
  damaged.push_back(hugeCount);
  // The explicit length 4 is needed because the literal contains a zero byte, at which a plain
  // conversion to std::string would stop.
  damaged.push_back(std::string("\x01\x01\x00\x01", 4) + std::string(10, '\xff'));  // overlong number
  for (const std::string& bytes : damaged) {
    std::vector<model::AttendanceRecord> got = {Punch("kept", 1)};
    const platform::Error err = DecodePunches(AsBytes(bytes), got);
    ASSERT_TRUE(err) << bytes.size();
    EXPECT_NE(err.Text().find("corrupt punch record"), std::string::npos) << err.Text();
    EXPECT_EQ(got.size(), 1u) << "nothing is appended on error";
  }
  model::User user;
  const std::string bytes = EncodeUser(model::User{"7", "Ann", "", "", 0, "", 0, "", "", {"SN"}});
  // Covers every proper prefix, from the empty blob to the one that lacks only the last byte.
  for (size_t n = 0; n < bytes.size(); ++n) EXPECT_TRUE(DecodeUser(AsBytes(bytes.substr(0, n)), user)) << n;
}

}  // namespace
}  // namespace app::storage
