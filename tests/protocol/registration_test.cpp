/*
 * Checks the text exchanged when a terminal registers: the option reply built from a serial
 * number, stamps and RegistrationOptions, the comma-separated device information string read by
 * position, and single key=value option lines. The tests of the reply start from Defaults() and
 * change just the fields they are about, so their bodies can be compared with the default one. Log
 * entries are captured and checked too, because the warning for null stamps and the absence of the
 * communication key from the log belong to the expected behaviour.
 */
#include "protocol/registration.h"

#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "protocol/device_info.h"
#include "protocol/init_option.h"

namespace protocol {
namespace {

// Fields not set here keep the initial values of the struct. The default body shows their effect:
// TransTimes prints an empty value, and the optional lines from Encrypt onward are left out.
RegistrationOptions Defaults() {
  RegistrationOptions o;
  o.TimeZone = 0;
  o.Realtime = true;
  o.TransInterval = 1;
  o.TransFlag = "TransData\tAttLog\tOpLog";
  o.ServerVersion = "2.4.1";
  o.ErrorDelay = 60;
  o.Delay = 30;
  return o;
}

class RegistrationTest : public testing::CodecLogTest {};

TEST_F(RegistrationTest, DefaultBodyByteForByte) {
  auto fresh = model::Stamps::NewFresh();
  // Line order is part of the contract, as is the line feed after the last line. Realtime true is
  // written as 1, the tabs inside TransFlag go out as they are, and ServerVersion appears under
  // the key PushProtVer.
  const std::string want =
      "GET OPTION FROM: ABC\n"
      "ATTLOGStamp=None\n"
      "OPERLOGStamp=None\n"
      "ATTPHOTOStamp=None\n"
      "BIODATAStamp=None\n"
      "IDCARDStamp=None\n"
      "ERRORLOGStamp=None\n"
      "ErrorDelay=60\n"
      "Delay=30\n"
      "TransTimes=\n"
      "TransInterval=1\n"
      "TransFlag=TransData\tAttLog\tOpLog\n"
      "TimeZone=0\n"
      "Realtime=1\n"
      "ServerVer=OrvexServer/1.0\n"
      "PushProtVer=2.4.1\n";
  EXPECT_EQ(FormatInitialResponse("ABC", fresh.get(), Defaults()), want);
  // The warning must be absent for a real stamps object; otherwise its presence in the null case
  // would prove nothing.
  EXPECT_TRUE(defaultLog->WithMessage("Received nil stamps for FormatInitialResponse, using defaults.").empty());
}

TEST_F(RegistrationTest, AbsentStampsAreZeroWithAWarning) {
  auto fresh = model::Stamps::NewFresh();
  EXPECT_EQ(FormatInitialResponse("ABC", nullptr, Defaults()), FormatInitialResponse("ABC", fresh.get(), Defaults()));
  EXPECT_TRUE(
      defaultLog->Has(platform::log::Level::kWarn, "Received nil stamps for FormatInitialResponse, using defaults."));
}

TEST_F(RegistrationTest, EveryOptionalLineInOrder) {
  model::Stamps stamps;
  stamps.Set("ATTLOG", 120);
  // A stamp of 0 prints None, just like the stamps that were never set, while 120 prints as a
  // number.
  stamps.Set("OPERLOG", 0);
  RegistrationOptions o = Defaults();
  o.TimeZone = -5;
  // Realtime is written in both states, here as 0, unlike Encrypt or SupportPing, whose lines
  // appear only when switched on.
  o.Realtime = false;
  o.TransTimes = "00:00;14:05";
  o.Encrypt = true;
  o.SupportPing = true;
  o.AttPhotoBase64 = true;
  o.MultiBioDataSupport = "0:1:1";
  o.MultiBioPhotoSupport = "0:0:1";
  o.PushOptionsFlag = true;
  o.PushOptions = "FingerFunOn,FaceFunOn";
  o.PushCommKey = "k3y";
  const std::string body = FormatInitialResponse("SN1", &stamps, o);
  const std::string want =
      "GET OPTION FROM: SN1\n"
      "ATTLOGStamp=120\n"
      "OPERLOGStamp=None\n"
      "ATTPHOTOStamp=None\n"
      "BIODATAStamp=None\n"
      "IDCARDStamp=None\n"
      "ERRORLOGStamp=None\n"
      "ErrorDelay=60\n"
      "Delay=30\n"
      "TransTimes=00:00;14:05\n"
      "TransInterval=1\n"
      "TransFlag=TransData\tAttLog\tOpLog\n"
      "TimeZone=-5\n"
      "Realtime=0\n"
      "ServerVer=OrvexServer/1.0\n"
      "PushProtVer=2.4.1\n"
      "Encrypt=1\n"
      "SupportPing=1\n"
      "ATTPHOTOBase64=1\n"
      "MultiBioDataSupport=0:1:1\n"
      "MultiBioPhotoSupport=0:0:1\n"
      "PushOptionsFlag=1\n"
      "PushOptions=FingerFunOn,FaceFunOn\n"
      "PushCommKey=k3y\n";
  EXPECT_EQ(body, want);

  auto traced = defaultLog->WithMessage("Formatted initial device response");
  ASSERT_EQ(traced.size(), 1u);
  EXPECT_EQ(traced[0].Field("serial"), "SN1");
  // The traced text is the body cut off where the key line begins. This works as a plain prefix
  // because PushCommKey is the last line, so a line added after it would be lost from the trace.
  EXPECT_EQ(traced[0].Field("response"), want.substr(0, want.find("PushCommKey=")));
  EXPECT_EQ(defaultLog->AllText().find("k3y"), std::string::npos);
}

TEST_F(RegistrationTest, PushOptionsNeedTheFlag) {
  RegistrationOptions o = Defaults();
  o.PushOptions = "FingerFunOn";
  const std::string body = FormatInitialResponse("SN1", nullptr, o);
  // The search text is also the start of "PushOptionsFlag", so one check proves both lines absent.
  EXPECT_EQ(body.find("PushOptions"), std::string::npos);
  o.PushOptionsFlag = true;
  o.PushOptions.clear();
  // With the flag on and no text, only the flag line is added, with no empty "PushOptions=" after
  // it.
  EXPECT_TRUE(FormatInitialResponse("SN1", nullptr, o).ends_with("PushProtVer=2.4.1\nPushOptionsFlag=1\n"));
}

// One row of the table below. The name becomes the suffix of the generated test, so it must be
// unique and made of letters, digits or underscores.
struct InfoCase {
  const char* name;
  std::string info;
  std::string firmware;
  int64_t users, fingerprints, punches;
  std::string ip;
};

class DeviceInfoTable : public testing::CodecLogTest, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(DeviceInfoTable, ReadsByPosition) {
  const InfoCase& c = GetParam();
  model::DeviceInfo d = ParseDeviceInfo(c.info);
  EXPECT_EQ(d.FirmwareVersion, c.firmware);
  EXPECT_EQ(d.UserCount, c.users);
  EXPECT_EQ(d.FingerprintCount, c.fingerprints);
  EXPECT_EQ(d.AttendanceRecordCount, c.punches);
  EXPECT_EQ(d.IPAddress, c.ip);
}

// A bad element costs only its own position: in ",x,3" the "x" becomes 0 and the next count is
// still read as 3. Twenty nines do not fit int64_t and give 0, while -1 is kept. Elements are
// trimmed except the firmware, where cutting "Ver " from "Ver  1 " leaves " 1 " with its spaces.
// Without the "Ver " prefix the firmware stays empty, but the user count is still read.
INSTANTIATE_TEST_SUITE_P(
    Strings, DeviceInfoTable,
    ::testing::Values(InfoCase{"full", "Ver 6.60 build 7,5,3,100,192.168.1.20", "6.60 build 7", 5, 3, 100,
                               "192.168.1.20"},
                      InfoCase{"noVerPrefix", "6.60,5", "", 5, 0, 0, ""},
                      InfoCase{"badNumber", ",x,3", "", 0, 3, 0, ""},
                      InfoCase{"trimmedElements", "Ver  1 , 5 , 6 ,\t7\t, 10.0.0.1 ", " 1 ", 5, 6, 7, "10.0.0.1"},
                      InfoCase{"outOfRangeIsZero", "Ver x,99999999999999999999,-1", "x", 0, -1, 0, ""},
                      InfoCase{"empty", "", "", 0, 0, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegistrationTest, DeviceInfoReadsTheLaterPositionsAndIgnoresExtras) {
  // Counted from 0, positions 5 to 9 hold the fields checked here, and "extra" and "more" at 10
  // and 11 are dropped without shifting anything.
  model::DeviceInfo d = ParseDeviceInfo("Ver 1,1,2,3,ip,fp10, face7 ,15,4,FUNCS,extra,more");
  EXPECT_EQ(d.FPAlgorithmVersion, "fp10");
  EXPECT_EQ(d.FaceAlgorithmVersion, "face7");
  EXPECT_EQ(d.FaceEnrollTemplatesRequired, 15);
  EXPECT_EQ(d.EnrolledFaceCount, 4);
  EXPECT_EQ(d.DeviceFunctions, "FUNCS");
  auto logged = defaultLog->WithMessage("Parsed device information string");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].Field("firmware"), "1");
  EXPECT_EQ(logged[0].Field("users"), "1");
  EXPECT_EQ(logged[0].Field("fingerprints"), "2");
}

TEST(InitOption, ReadsOneTrimmedPair) {
  auto spaced = parseInitOptionLine(" Delay = 30 ");
  ASSERT_TRUE(spaced.ok());
  EXPECT_EQ(spaced.value(), (std::map<std::string, std::string>{{"Delay", "30"}}));
  auto empty = parseInitOptionLine("TransTimes=");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value(), (std::map<std::string, std::string>{{"TransTimes", ""}}));
  // The split is at the first '=', so the value may contain more of them; a split at the last one
  // would give the key "A=b".
  auto twoEquals = parseInitOptionLine("A=b=c");
  ASSERT_TRUE(twoEquals.ok());
  EXPECT_EQ(twoEquals.value().at("A"), "b=c");
  // A key that is empty after trimming is refused, so " = 5" fails like "=5". The error quotes the
  // line as it came in, with its leading space.
  for (std::string_view bad : {"=5", "Delay", " = 5"}) {
    auto r = parseInitOptionLine(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().Text(), "invalid init option format: " + std::string(bad));
  }
}

}  // namespace
}  // namespace protocol
