// Secrets never reach a log line or a reply: every record kind, well-formed and malformed,
// carrying a password or communication key, is sent through the endpoint's body paths
// with every logger at trace level; none of the secret values may appear anywhere in the
// captured log or in the replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "endpoint_fixture.h"

namespace servertest {
namespace {

using namespace std::string_literals;

// Each line carries its own secret value, "sEcReT" and a number.
std::vector<std::string> LinesWithSecrets() {
  return {
      // Good records of every key/value kind.
      "USER PIN=1\tName=A\tPasswd=sEcReT01\tCard=1",
      "USER\tPIN=1\tPassword=sEcReT02",
      "FP\tPIN=1\tFID=0\tTMP=abc\tPasswd=sEcReT03",
      "FINGERTMP\tPIN=1\tFID=0\tTMP=abc\tCommKey=sEcReT04",
      "FACE\tPIN=1\tTMP=abc\tPasswd=sEcReT05",
      "USERPIC\tPIN=1\tContent=QUJD\tPasswd=sEcReT06",
      "ATTPHOTO\tPIN=1\tContent=QUJD\tPasswd=sEcReT07",
      "BIODATA\tPin=1\tTmp=QR==\tPasswd=sEcReT08",
      "BIOPHOTO\tPIN=1\tContent=QUJD\tPasswd=sEcReT09",
      "ERRORLOG\tErrCode=1\tErrMsg=x\tPasswd=sEcReT10",
      "IDCARD\tPIN=1\tIDNum=7\tPasswd=sEcReT11",
      // Read with the space fallback (a warning with the raw line).
      "USER\tPIN=7\tName=A B\tPasswd=sEcReT12 x",
      "FP\tPIN=1 TMP=abc Passwd=sEcReT13 junk",
      // Malformed lines of every rule.
      "FP PIN=7 Passwd=sEcReT14",
      "USER\tPIN=7\tPasswd=top sEcReT15\tjunk",
      "USER\tPasswd=sEcReT16\tName",
      "FACE\tPasswd=sEcReT17 =x\tbad",
      "ERRORLOG\tPasswd=sEcReT18",
      "IDCARD\tPasswd=sEcReT19\tbad",
      "1\t2024-01-05 08:30:00\tPasswd=sEcReT20",
      "1\t2024-01-05 08:30:00\tPasswd=sEcReT21\t1",
      "1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\t0\tx\tPasswd=sEcReT22",
      "OPLOG 4\t14\tPasswd=sEcReT23\t0\t0\t0\t0",
      "OPLOG 4\tPasswd=sEcReT24\t2024-01-05 08:31:00\t0\t0\t0\t0",
      "OPLOG 4\tPasswd=sEcReT25",
      "ID=1&Return=PushCommKey=sEcReT26",
      "ID=1&Return=0&CMD=SET&ComKey=sEcReT27",
      "ID=1&Passwd=sEcReT28",
      "C:Passwd=sEcReT29",
      "C:1:SET OPTION CommKey=sEcReT30",
      "C:1:PutFile http://x\td\tPasswd=sEcReT31 z",
      "~DeviceName=X Passwd=sEcReT33",
      "Passwd=sEcReT34",
      "Passwd=sEcReT35 x",
      "garbage Passwd=sEcReT36",
      // A pair smuggled into a key by a space, or behind an empty key.
      "USER PIN=7 Passwd=sEcReT37",
      "USER PIN=\tPasswd=sEcReT38\tPri=abc",
      "FP\tPIN=7 Passwd=sEcReT39\tTMP=abc",
  };
}

class SecretsInLogs : public EndpointTest {};

TEST_F(SecretsInLogs, NoSecretOfAnyRecordKindIsLoggedOrEchoed) {
  Serve({server::WithDeviceInfoHandler(devices), server::WithCommandProvider(commands),
         server::WithAttendanceHandler(std::make_shared<RecordingHandler<model::AttendanceRecord>>()),
         server::WithOperationHandler(std::make_shared<RecordingHandler<model::OperationLog>>()),
         server::WithUserHandler(std::make_shared<RecordingHandler<model::User>>()),
         server::WithFingerprintHandler(std::make_shared<RecordingHandler<model::Fingerprint>>()),
         server::WithFaceHandler(std::make_shared<RecordingHandler<model::Face>>()),
         server::WithPhotoHandler(std::make_shared<RecordingHandler<model::UserPhoto>>()),
         server::WithAttendancePhotoHandler(std::make_shared<RecordingPhotoHandler>()),
         server::WithBioDataHandler(std::make_shared<RecordingHandler<model::BioData>>()),
         server::WithBioPhotoHandler(std::make_shared<RecordingHandler<model::BioPhoto>>()),
         server::WithErrorLogHandler(std::make_shared<RecordingHandler<model::ErrorLog>>()),
         server::WithIDCardHandler(std::make_shared<RecordingHandler<model::IDCard>>())});
  const std::vector<std::string> lines = LinesWithSecrets();
  std::string body;
  for (const std::string& line : lines) body += line + "\n";

  std::vector<std::string> replies;
  // Each line alone (so that every line's error is the one replied and logged), then all
  // of them in one body, on both line-reading paths.
  for (const std::string& line : lines) {
    replies.push_back(endpoint->Send("POST", "/iclock/cdata?SN=A&table=ATTLOG", line + "\n").body);
    replies.push_back(endpoint->Send("POST", "/iclock/devicecmd?SN=A", line + "\n").body);
  }
  replies.push_back(endpoint->Send("POST", "/iclock/cdata?SN=A&table=OPERLOG&Passwd=sEcReT40", body).body);
  replies.push_back(endpoint->Send("POST", "/iclock/devicecmd?SN=A&CommKey=sEcReT41", body).body);
  // Photo metadata, a malformed photo upload and the exchange placeholder.
  replies.push_back(
      endpoint->Send("POST", "/iclock/fdata?SN=A&Passwd=sEcReT42", "PIN=1\nSN=A\nPasswd=sEcReT43\nsize=1\nCMD=uploadphoto\n\0x"s)
          .body);
  replies.push_back(endpoint->Send("POST", "/iclock/fdata?SN=A", "PIN=1\nSN=A\nsize=1\nCMD=Passwd=sEcReT44\n\0x"s).body);
  replies.push_back(endpoint->Send("POST", "/iclock/fdata?SN=A", "PIN=1\nSN=A\nsize=Passwd=sEcReT45\nCMD=uploadphoto\n\0x"s).body);
  replies.push_back(endpoint->Send("POST", "/iclock/exchange?SN=A&type=x", body).body);
  // A secret pair in a metadata key, and in decoded query values of every path.
  replies.push_back(
      endpoint->Send("POST", "/iclock/fdata?SN=A", "PIN=1\nSN=A\nbad Passwd=sEcReT46\nsize=1\nCMD=uploadphoto\n\0x"s)
          .body);
  replies.push_back(endpoint->Send("POST", "/iclock/fdata?SN=A&table=Passwd%3DsEcReT47&filename=x%20ComKey%3DsEcReT48",
                                   "PIN=1\nSN=A\nsize=1\nCMD=uploadphoto\n\0x"s)
                        .body);
  replies.push_back(endpoint->Send("POST", "/iclock/exchange?SN=A&type=Passwd%3DsEcReT49", "").body);
  replies.push_back(endpoint->Send("GET", "/iclock/cdata?SN=A&INFO=Passwd%3DsEcReT50").body);
  replies.push_back(
      endpoint->Send("POST", "/iclock/cdata?SN=A&table=Passwd%3DsEcReT51&Stamp=CommKey%3DsEcReT52", body).body);
  replies.push_back(endpoint->Send("GET", "/iclock/cdata?SN=A&x%20Passwd%3DsEcReT53=1").body);
  replies.push_back(
      endpoint->Send("GET", "/iclock/getrequest?SN=A&INFO=Ver%20Passwd%3DsEcReT54,1,2,3,Passwd%3DsEcReT55,x%20ComKey%3DsEcReT56")
          .body);

  const std::string logged =
      logs.endpointLog->AllText() + "\n" + logs.defaultLog->AllText() + "\n" + logs.codecLog->AllText();
  ASSERT_FALSE(logs.endpointLog->WithMessage("Failed to parse line 1").empty()) << "the codec logged at trace level";
  size_t pos = logged.find("sEcReT");
  EXPECT_EQ(pos, std::string::npos) << logged.substr(pos == std::string::npos ? 0 : (pos < 200 ? 0 : pos - 200), 400);
  for (const std::string& reply : replies) EXPECT_EQ(reply.find("sEcReT"), std::string::npos) << reply;
}

}  // namespace
}  // namespace servertest
