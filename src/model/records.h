#pragma once
// The plain records that every component exchanges: what a terminal reports about itself,
// users and their templates, punches, logs, photos, ID-card reads, workcodes, commands,
// command replies and statuses, and the parsed-line wrapper of the upload parser.
//
// Field names follow the domain vocabulary; JSON names and rules live in json.h.
// Records are values (copied freely); a DeviceInfo refers to its Stamps by shared pointer.
// Thread-safety: as any value; share a record between threads only for reading.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/time.h"
#include "model/stamps.h"

namespace model {

using Time = platform::Time;
using TextMap = std::map<std::string, std::string>;
// The biometric type code exactly as the terminal sends it.
using BioType = int64_t;

struct DeviceInfo {
  std::string SerialNumber;
  std::string DeviceModel;
  std::string DeviceName;
  std::string FirmwareVersion;
  std::string IPAddress;
  std::string MAC;
  std::string Platform;
  Time LastSeen;
  int64_t UserCount = 0;
  int64_t FingerprintCount = 0;
  int64_t AttendanceRecordCount = 0;
  std::string FPAlgorithmVersion;
  std::string FaceAlgorithmVersion;
  int64_t EnrolledFaceCount = 0;
  int64_t FaceEnrollTemplatesRequired = 0;
  std::string DeviceFunctions;
  std::string PushVersion;
  std::string PushOptions;
  std::string Language;
  std::string PushCommKey;  // held in memory only; never written to or read from JSON
  std::string DeviceType;
  std::shared_ptr<model::Stamps> Stamps;  // absent when unknown
};

struct User {
  std::string PIN;
  std::string Name;
  std::string Password;  // read from JSON input; never written to JSON
  std::string Card;
  int64_t Group = 0;
  std::string TimeZone;
  int64_t Privilege = 0;
  std::string StartDatetime;
  std::string EndDatetime;
  std::vector<std::string> AssignedDeviceSNs;
};

struct Fingerprint {
  std::string PIN;
  int64_t FingerID = 0;
  int64_t Size = 0;
  bool Duress = false;
  std::string Template;
};

struct Face {
  std::string PIN;
  int64_t FaceID = 0;
  int64_t Size = 0;
  bool Duress = false;
  std::string Template;
};

struct UserPhoto {
  std::string PIN;
  std::string FileName;
  int64_t Size = 0;
  std::string Content;
};

struct AttendanceRecord {
  std::string PIN;
  Time DateTime;
  int64_t Status = 0;
  int64_t Verify = 0;
  int64_t Workcode = 0;
  int64_t Reserved1 = 0;
  int64_t Reserved2 = 0;
  bool MaskFlag = false;
  double Temperature = 0;
  double ConvTemperature = 0;
};

struct AttendancePhoto {
  std::string PIN;
  std::string FileName;
  platform::Time Time;
  int64_t Size = 0;
  std::string Content;
};

struct OperationLog {
  int64_t Type = 0;
  int64_t Who = 0;
  platform::Time Time;
  int64_t Value1 = 0;
  int64_t Value2 = 0;
  int64_t Value3 = 0;
  int64_t Reserved = 0;
};

struct BioData {
  std::string PIN;
  int64_t BioIndex = 0;
  int64_t TemplateIndex = 0;
  bool Validity = false;
  bool DuressFlag = false;
  BioType Type = 0;
  int64_t MajorVersion = 0;
  int64_t MinorVersion = 0;
  int64_t Format = 0;
  std::string Template;
  std::optional<std::vector<uint8_t>> TemplateBytes;  // absent when Template is not valid Base64
};

struct BioPhoto {
  std::string PIN;
  std::string FileName;
  BioType Type = 0;
  int64_t BioIndex = 0;
  int64_t PhotoIndex = 0;
  int64_t Size = 0;
  std::string Content;
};

struct ErrorLog {
  Time Timestamp;
  std::string ErrorCode;
  std::string ErrorMessage;
  std::string DataOrigin;
  std::string CommandID;
  std::string Additional;
};

struct IDCard {
  std::string PIN;
  std::string PhysicalCardSN;
  std::string CitizenID;
  std::string ManagementNum;
  std::string Name;
  std::string GenderCode;
  std::string NationCode;
  std::string Birthday;
  std::string ValidInfo;
  std::string Address;
  std::string Issuer;
  std::string Photo;
  std::string FPTemplate1;
  std::string FPTemplate2;
};

struct Workcode {
  std::string Code;
  std::string Name;
  std::string Description;
};

struct Command {
  std::string ID;
  std::string Type;
  TextMap Args;  // empty means absent
  Time Timestamp;
};

struct CommandResponse {
  std::string ID;
  std::string Type;
  int64_t Return = 0;
  TextMap Params;
};

struct CommandStatus {
  std::string CommandID;
  std::string DeviceSN;
  std::string CommandType;
  Time Sent;
  Time Executed;  // zero while pending
  bool Success = false;
  int64_t ErrorCode = 0;
  std::optional<TextMap> ResponseParams;  // absent until a reply was matched
};

// The kind of a parsed upload line.
using DataType = std::string_view;
namespace datatype {
inline constexpr DataType kAttLog = "attlog";
inline constexpr DataType kOpLog = "oplog";
inline constexpr DataType kUserInfo = "userinfo";
inline constexpr DataType kFingerTmp = "fingertmp";
inline constexpr DataType kFace = "face";
inline constexpr DataType kUserPic = "userpic";
inline constexpr DataType kAttPhoto = "attphoto";
inline constexpr DataType kBioData = "biodata";
inline constexpr DataType kBioPhoto = "biophoto";
inline constexpr DataType kErrorLog = "errorlog";
inline constexpr DataType kIDCard = "idcard";
inline constexpr DataType kCommandReply = "command_reply";
inline constexpr DataType kCommand = "command";
inline constexpr DataType kInitOption = "init_option";
inline constexpr DataType kUnknown = "unknown";
}  // namespace datatype

// What a parsed line holds: nothing, one record made for that line (held by reference, so
// an item stays small whatever the record), an option line's single entry, or (for
// "unknown") the line's error.
using ParsedData =
    std::variant<std::monostate, std::shared_ptr<AttendanceRecord>, std::shared_ptr<OperationLog>,
                 std::shared_ptr<User>, std::shared_ptr<Fingerprint>, std::shared_ptr<Face>,
                 std::shared_ptr<UserPhoto>, std::shared_ptr<AttendancePhoto>, std::shared_ptr<BioData>,
                 std::shared_ptr<BioPhoto>, std::shared_ptr<ErrorLog>, std::shared_ptr<IDCard>,
                 std::shared_ptr<CommandResponse>, std::shared_ptr<Command>, std::shared_ptr<TextMap>,
                 platform::Error>;

struct ParsedItem {
  model::DataType DataType = datatype::kUnknown;
  ParsedData Data;
  // The line as handed to the parser: a view into the parsed body, valid while that body
  // is; never written to JSON.
  std::string_view RawLine;

  // The record of type T this item holds, or nullptr.
  template <class T>
  const T* As() const {
    if (auto* p = std::get_if<std::shared_ptr<T>>(&Data)) return p->get();
    return nullptr;
  }
  // The error of an "unknown" item, or nullptr.
  const platform::Error* ErrorData() const { return std::get_if<platform::Error>(&Data); }
  bool HasData() const { return !std::holds_alternative<std::monostate>(Data); }
};

}  // namespace model
