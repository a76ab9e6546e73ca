/*
 * Pins down the exact JSON text of the model records, and what is accepted when a User or Workcode
 * is read back. Most writing cases sit in a table that pairs a closure calling ToJSON with the
 * text it must produce, and one test runs them all. Further tests cover what the table leaves
 * aside: members that must not be written, device stamps, device members embedded in another
 * object, and parsed items. Comparisons are on whole strings, so member order, omitted members and
 * number forms all count.
 */
#include "model/json.h"

#include <gtest/gtest.h>

#include <functional>

namespace model {
namespace {

const platform::Time kT1 = platform::Time::FromUnix(1740824100);             // 2025-03-01T10:15:00Z
const platform::Time kT2 = platform::Time::FromUnix(1740824160, 500000000);  // 2025-03-01T10:16:00.5Z
// What a default-constructed time is written as: the start of year 1, not the Unix epoch of 1970.
constexpr const char* kZero = "0001-01-01T00:00:00Z";

// The record is wrapped in a closure so that records of different types fit in one table. It is
// serialized only when the test loop calls it, and name tells the failing row apart.
struct Case {
  const char* name;
  std::function<std::string()> json;
  std::string want;
};

// Every record with every field set (names and order), and with every field empty (what is
// left out, and the zero time that never is).
std::vector<Case> RecordCases() {
  // Designated initializers must follow the order in which the members are declared. PushCommKey
  // is set although the wanted text has no such member, so this row also proves that it is left
  // out. Stamps stays null here, which drops "stamps" altogether.
  DeviceInfo device{.SerialNumber = "SN1", .DeviceModel = "M", .DeviceName = "N", .FirmwareVersion = "F",
                    .IPAddress = "10.0.0.5", .MAC = "00:11", .Platform = "P", .LastSeen = kT1, .UserCount = 1,
                    .FingerprintCount = 2, .AttendanceRecordCount = 3, .FPAlgorithmVersion = "10",
                    .FaceAlgorithmVersion = "7", .EnrolledFaceCount = 4, .FaceEnrollTemplatesRequired = 5,
                    .DeviceFunctions = "1-0", .PushVersion = "2.4.1", .PushOptions = "a,b", .Language = "69",
                    .PushCommKey = "k", .DeviceType = "T", .Stamps = nullptr};
  // Password is set, yet the wanted text goes straight from "name" to "card".
  User user{.PIN = "1", .Name = "Ann", .Password = "pw", .Card = "C", .Group = 2, .TimeZone = "0000000000000000",
            .Privilege = 14, .StartDatetime = "S", .EndDatetime = "E", .AssignedDeviceSNs = {"A", "B"}};
  // DateTime uses kT2 to cover fractions: 500000000 nanoseconds come out as ".5", with the
  // trailing zeros dropped.
  AttendanceRecord punch{.PIN = "7", .DateTime = kT2, .Status = 1, .Verify = 15, .Workcode = 3, .Reserved1 = 4,
                         .Reserved2 = 5, .MaskFlag = true, .Temperature = 36.5, .ConvTemperature = 97.7};
  // TemplateBytes is filled but must not appear, as only Template is written. Format is 0 and
  // still expected, so it is not one of the members dropped when zero.
  BioData bio{.PIN = "1", .BioIndex = 1, .TemplateIndex = 2, .Validity = true, .DuressFlag = true, .Type = 9,
              .MajorVersion = 39, .MinorVersion = 1, .Format = 0, .Template = "AAEC",
              .TemplateBytes = std::vector<uint8_t>{0, 1, 2}};
  IDCard card{.PIN = "1", .PhysicalCardSN = "P", .CitizenID = "C", .ManagementNum = "M", .Name = "N",
              .GenderCode = "G", .NationCode = "NC", .Birthday = "B", .ValidInfo = "V", .Address = "A",
              .Issuer = "I", .Photo = "PH", .FPTemplate1 = "F1", .FPTemplate2 = "F2"};
  // The parameters are listed as b, then a, and expected as a, then b: the output is sorted by
  // key, which keeps the text stable.
  CommandStatus status{.CommandID = "c1", .DeviceSN = "SN1", .CommandType = "REBOOT", .Sent = kT1,
                       .Executed = kT2, .Success = true, .ErrorCode = -1001,
                       .ResponseParams = TextMap{{"b", "2"}, {"a", "1"}}};
  // Executed, Success, ErrorCode and ResponseParams are left at their defaults. Executed still
  // shows up as the zero time, while the other three vanish from the text.
  CommandStatus pending;
  pending.CommandID = "c1";
  pending.DeviceSN = "SN1";
  pending.CommandType = "REBOOT";
  pending.Sent = kT1;

  // The closures capture by value because they run after this function has returned, when
  // references to its locals would dangle. Where kZero is spliced in, the first piece is made a
  // std::string, since two character pointers cannot be added. Which empty members stay differs by
  // record: an empty OperationLog keeps "type" and "who" at 0 but drops its values, and an empty
  // CommandResponse keeps "return" at 0.
  return {
      {"DeviceInfo full", [=] { return ToJSON(device); },
       R"({"serialNumber":"SN1","deviceModel":"M","deviceName":"N","firmwareVersion":"F","ipAddress":"10.0.0.5",)"
       R"("mac":"00:11","platform":"P","lastSeen":"2025-03-01T10:15:00Z","userCount":1,"fingerprintCount":2,)"
       R"("attendanceRecordCount":3,"fpAlgorithmVersion":"10","faceAlgorithmVersion":"7","enrolledFaceCount":4,)"
       R"("faceEnrollTemplatesRequired":5,"deviceFunctions":"1-0","pushVersion":"2.4.1","pushOptions":"a,b",)"
       R"("language":"69","deviceType":"T"})"},
      {"DeviceInfo empty", [] { return ToJSON(DeviceInfo{}); },
       std::string(R"({"serialNumber":"","lastSeen":")") + kZero + R"("})"},
      {"User full", [=] { return ToJSON(user); },
       R"({"pin":"1","name":"Ann","card":"C","group":2,"timeZone":"0000000000000000","privilege":14,)"
       R"("startDatetime":"S","endDatetime":"E","assignedDeviceSNs":["A","B"]})"},
      {"User empty", [] { return ToJSON(User{}); }, R"({"pin":"","name":""})"},
      {"Fingerprint", [] { return ToJSON(Fingerprint{.PIN = "1", .FingerID = 6, .Size = 3, .Duress = true, .Template = "T"}); },
       R"({"pin":"1","fingerId":6,"size":3,"duress":true,"template":"T"})"},
      {"Fingerprint empty", [] { return ToJSON(Fingerprint{}); }, R"({"pin":"","fingerId":0,"size":0,"template":""})"},
      {"Face", [] { return ToJSON(Face{.PIN = "1", .FaceID = 2, .Size = 3, .Duress = true, .Template = "T"}); },
       R"({"pin":"1","faceId":2,"size":3,"duress":true,"template":"T"})"},
      {"Face empty", [] { return ToJSON(Face{}); }, R"({"pin":"","faceId":0,"size":0,"template":""})"},
      {"UserPhoto", [] { return ToJSON(UserPhoto{.PIN = "1", .FileName = "1.jpg", .Size = 3, .Content = "C"}); },
       R"({"pin":"1","fileName":"1.jpg","size":3,"content":"C"})"},
      {"UserPhoto empty", [] { return ToJSON(UserPhoto{}); }, R"({"pin":"","size":0,"content":""})"},
      {"AttendanceRecord full", [=] { return ToJSON(punch); },
       R"({"pin":"7","dateTime":"2025-03-01T10:16:00.5Z","status":1,"verify":15,"workcode":3,"reserved1":4,)"
       R"("reserved2":5,"maskFlag":true,"temperature":36.5,"convTemperature":97.7})"},
      {"AttendanceRecord empty", [] { return ToJSON(AttendanceRecord{}); },
       std::string(R"({"pin":"","dateTime":")") + kZero + R"(","status":0,"verify":0})"},
      {"AttendancePhoto", [] { return ToJSON(AttendancePhoto{.PIN = "1", .FileName = "f", .Time = kT1, .Size = 2, .Content = "C"}); },
       R"({"pin":"1","fileName":"f","time":"2025-03-01T10:15:00Z","size":2,"content":"C"})"},
      {"AttendancePhoto empty", [] { return ToJSON(AttendancePhoto{}); },
       std::string(R"({"pin":"","fileName":"","time":")") + kZero + R"(","size":0})"},
      {"OperationLog", [] { return ToJSON(OperationLog{.Type = 4, .Who = 0, .Time = kT1, .Value1 = 1, .Value2 = 2, .Value3 = 3, .Reserved = 5}); },
       R"({"type":4,"who":0,"time":"2025-03-01T10:15:00Z","value1":1,"value2":2,"value3":3,"reserved":5})"},
      {"OperationLog empty", [] { return ToJSON(OperationLog{}); },
       std::string(R"({"type":0,"who":0,"time":")") + kZero + R"("})"},
      {"BioData full", [=] { return ToJSON(bio); },
       R"({"pin":"1","bioIndex":1,"templateIndex":2,"validity":true,"duressFlag":true,"type":9,)"
       R"("majorVersion":39,"minorVersion":1,"format":0,"template":"AAEC"})"},
      {"BioData empty", [] { return ToJSON(BioData{}); },
       R"({"pin":"","bioIndex":0,"templateIndex":0,"validity":false,"type":0,"majorVersion":0,"minorVersion":0,)"
       R"("format":0,"template":""})"},
      {"BioPhoto", [] { return ToJSON(BioPhoto{.PIN = "1", .FileName = "f", .Type = 9, .BioIndex = 1, .PhotoIndex = 2, .Size = 3, .Content = "C"}); },
       R"({"pin":"1","fileName":"f","type":9,"bioIndex":1,"photoIndex":2,"size":3,"content":"C"})"},
      {"ErrorLog", [] { return ToJSON(ErrorLog{.Timestamp = kT1, .ErrorCode = "E1", .ErrorMessage = "M", .DataOrigin = "D", .CommandID = "c", .Additional = "A"}); },
       R"({"timestamp":"2025-03-01T10:15:00Z","errorCode":"E1","errorMessage":"M","dataOrigin":"D","commandId":"c","additional":"A"})"},
      {"ErrorLog empty", [] { return ToJSON(ErrorLog{}); },
       std::string(R"({"timestamp":")") + kZero + R"(","errorCode":"","dataOrigin":""})"},
      {"IDCard full", [=] { return ToJSON(card); },
       R"({"pin":"1","physicalCardSN":"P","citizenID":"C","managementNum":"M","name":"N","genderCode":"G",)"
       R"("nationCode":"NC","birthday":"B","validInfo":"V","address":"A","issuer":"I","photo":"PH",)"
       R"("fpTemplate1":"F1","fpTemplate2":"F2"})"},
      {"IDCard empty", [] { return ToJSON(IDCard{}); },
       R"({"pin":"","physicalCardSN":"","citizenID":"","name":"","genderCode":"","birthday":"","validInfo":""})"},
      {"Workcode", [] { return ToJSON(Workcode{.Code = "1", .Name = "N", .Description = "D"}); },
       R"({"code":"1","name":"N","description":"D"})"},
      {"Workcode empty", [] { return ToJSON(Workcode{}); }, R"({"code":"","name":""})"},
      {"Command", [] { return ToJSON(Command{.ID = "1", .Type = "DATA", .Args = {{"PIN", "1"}, {"Name", "x"}}, .Timestamp = kT1}); },
       R"({"id":"1","type":"DATA","args":{"Name":"x","PIN":"1"},"timestamp":"2025-03-01T10:15:00Z"})"},
      {"Command empty", [] { return ToJSON(Command{}); },
       std::string(R"({"id":"","type":"","timestamp":")") + kZero + R"("})"},
      {"CommandResponse", [] { return ToJSON(CommandResponse{.ID = "1", .Type = "INFO", .Return = -1, .Params = {{"z", "1"}, {"a", "2"}}}); },
       R"({"id":"1","type":"INFO","return":-1,"params":{"a":"2","z":"1"}})"},
      {"CommandResponse empty", [] { return ToJSON(CommandResponse{}); }, R"({"id":"","type":"","return":0})"},
      {"CommandStatus full", [=] { return ToJSON(status); },
       R"({"commandId":"c1","deviceSN":"SN1","commandType":"REBOOT","sent":"2025-03-01T10:15:00Z",)"
       R"("executed":"2025-03-01T10:16:00.5Z","success":true,"errorCode":-1001,"responseParams":{"a":"1","b":"2"}})"},
      // A pending command: zero "executed", no "success", no "errorCode".
      {"CommandStatus pending", [=] { return ToJSON(pending); },
       std::string(R"({"commandId":"c1","deviceSN":"SN1","commandType":"REBOOT","sent":"2025-03-01T10:15:00Z","executed":")") +
           kZero + R"("})"},
      {"CommandStatus empty params", [] {
         // A parameter map that is set but holds nothing is left out, rather than written as {}.
         CommandStatus s;
         s.ResponseParams = TextMap{};
         return ToJSON(s);
       },
       std::string(R"({"commandId":"","deviceSN":"","commandType":"","sent":")") + kZero + R"(","executed":")" + kZero + R"("})"},
      {"empty list", [] { return ToJSON(std::vector<AttendanceRecord>{}); }, "[]"},
      {"list", [] { return ToJSON(std::vector<Workcode>{{"1", "", ""}, {"2", "N", ""}}); },
       R"([{"code":"1","name":""},{"code":"2","name":"N"}])"},
  };
}

TEST(ModelJSON, WritesEveryRecordInItsFixedForm) {
  // EXPECT lets the loop go on after a mismatch, so one run reports every record whose form has
  // changed.
  for (const Case& c : RecordCases()) {
    EXPECT_EQ(c.json(), c.want) << c.name;
  }
}

TEST(ModelJSON, NeverWritesSecretsOrDecodedBytes) {
  DeviceInfo d;
  d.SerialNumber = "SN1";
  d.PushCommKey = "S3cretCommKey";
  // Looks for the secret's value first and then for its name. Searching for "ommKey" without the
  // first letter catches both "CommKey" and "commKey".
  EXPECT_EQ(ToJSON(d).find("S3cretCommKey"), std::string::npos);
  EXPECT_EQ(ToJSON(d).find("ommKey"), std::string::npos);
  User u;
  u.PIN = "1";
  u.Name = "Ann";
  u.Password = "hunter2";
  EXPECT_EQ(ToJSON(u).find("hunter2"), std::string::npos);
  EXPECT_EQ(ToJSON(u).find("password"), std::string::npos);
}

TEST(ModelJSON, WritesDeviceStampsOneLevelDeeper) {
  DeviceInfo d;
  d.SerialNumber = "SN1";
  // The map is built out of order to show that the keys are written sorted. OPERLOG is 0 and still
  // appears, so a zero stamp is kept, unlike the zero counts of DeviceInfo. The outer "stamps" is
  // the device's member and the inner one belongs to the Stamps object itself.
  d.Stamps = std::make_shared<Stamps>(StampMap{{"OPERLOG", 0}, {"ATTLOG", 120}, {"FACE", -7}});
  EXPECT_EQ(ToJSON(d), std::string(R"({"serialNumber":"SN1","lastSeen":")") + kZero +
                           R"(","stamps":{"stamps":{"ATTLOG":120,"FACE":-7,"OPERLOG":0}}})");
  // An empty Stamps still writes its inner object, where an empty ResponseParams is dropped.
  EXPECT_EQ(ToJSON(Stamps()), R"({"stamps":{}})");
}

TEST(ModelJSON, WritesDeviceMembersForEmbeddingRecords) {
  DeviceInfo d;
  d.SerialNumber = "SN1";
  d.Platform = "P";
  d.LastSeen = kT1;
  d.UserCount = 2;
  std::string out;
  JSONWriter w(out);
  w.BeginObject();
  // Writes members only, without braces, so the caller opens and closes the object and may add
  // fields of its own, here "connected". With false as the last argument "lastSeen" is missing
  // even though LastSeen is set above. Other omission rules still hold: the empty model and name
  // do not appear.
  WriteDeviceInfoMembers(w, d, false);
  w.BoolField("connected", true);
  w.EndObject();
  EXPECT_EQ(out, R"({"serialNumber":"SN1","platform":"P","userCount":2,"connected":true})");
}

TEST(ModelJSON, WritesParsedItems) {
  auto record = std::make_shared<AttendanceRecord>();
  record->PIN = "7";
  record->DateTime = kT1;
  // The third value is the raw line the item was parsed from. It is set in these items but never
  // expected in the output, which has only "dataType" and "data".
  ParsedItem punch{datatype::kAttLog, record, "7\t2025-03-01 10:15:00\traw-line"};
  EXPECT_EQ(ToJSON(punch),
            R"({"dataType":"attlog","data":{"pin":"7","dateTime":"2025-03-01T10:15:00Z","status":0,"verify":0}})");

  // Data need not be a record: a text map is written as a plain object with its keys unchanged,
  // including the "~".
  ParsedItem option{datatype::kInitOption, std::make_shared<TextMap>(TextMap{{"~Opt", "1"}}), "~Opt=1"};
  EXPECT_EQ(ToJSON(option), R"({"dataType":"init_option","data":{"~Opt":"1"}})");

  ParsedItem unknown{datatype::kUnknown, platform::Error::New("bad <line>"), "<line>"};
  EXPECT_EQ(ToJSON(unknown), R"({"dataType":"unknown","data":"bad \u003cline\u003e"})");

  EXPECT_EQ(ToJSON(ParsedItem{}), R"({"dataType":"unknown","data":null})");
  // The pointer has a type but points to nothing. It must be written as null rather than
  // dereferenced, and the item keeps its own "dataType".
  ParsedItem nullRecord{datatype::kUserInfo, std::shared_ptr<User>(), "x"};
  EXPECT_EQ(ToJSON(nullRecord), R"({"dataType":"userinfo","data":null})");
}

TEST(ModelJSON, ReadsUserWithAnyKeyCaseAndKeepsPasswordUnwritten) {
  User u;
  // One body covers several allowances: keys match in any letter case, the unknown "extra" is
  // skipped together with its nested object, and the text after the closing brace is ignored
  // because reading stops at the end of the first value.
  platform::Error err = ReadJSON(
      R"({"PIN":"12","NAME":"Bob","Password":"pw","privilege":14,"assigneddevicesns":["SN1"],"extra":{"x":1}} tail)",
      u);
  ASSERT_TRUE(err.ok()) << err.Text();
  EXPECT_EQ(u.PIN, "12");
  EXPECT_EQ(u.Name, "Bob");
  EXPECT_EQ(u.Password, "pw");
  EXPECT_EQ(u.Privilege, 14);
  EXPECT_EQ(u.AssignedDeviceSNs, std::vector<std::string>{"SN1"});
  // The password was read into the user above, but writing the same user back must not reveal it.
  EXPECT_EQ(ToJSON(u), R"({"pin":"12","name":"Bob","privilege":14,"assignedDeviceSNs":["SN1"]})");
}

TEST(ModelJSON, RejectsUnreadableBodies) {
  // In order: no input, text that is not JSON, a number where a string belongs, a string where a
  // number belongs, a fraction for an integer member, and an array in place of an object. Types
  // are not converted, so "2" does not pass for 2.
  const char* bodies[] = {"", "not json", R"({"pin":12})", R"({"group":"2"})", R"({"privilege":1.5})", "[]"};
  for (const char* body : bodies) {
    // A new User for each body keeps anything a failed read may have stored from reaching the next
    // one.
    User u;
    EXPECT_FALSE(ReadJSON(body, u).ok()) << body;
  }
  Workcode c;
  EXPECT_FALSE(ReadJSON(R"({"code":1})", c).ok());
}

TEST(ModelJSON, ReadsWorkcode) {
  // "pin" is not a member of Workcode and is skipped without an error, just as "extra" is for
  // User.
  Workcode c;
  ASSERT_TRUE(ReadJSON(R"({"Code":"3","Name":"Lunch","DESCRIPTION":"d","pin":"x"})", c).ok());
  EXPECT_EQ(c.Code, "3");
  EXPECT_EQ(c.Name, "Lunch");
  EXPECT_EQ(c.Description, "d");
}

}  // namespace
}  // namespace model
