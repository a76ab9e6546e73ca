/*
 * Turns the domain records into JSON text and fills User and Workcode from request bodies. Each
 * WriteJSON overload opens an object on the shared writer, adds its members in a fixed order and
 * closes it, so records can be nested by calling one overload from another. Punches have two
 * writers that must produce the same text, a general one and a quicker one that fills a local
 * buffer, and the PIN decides which is used. ParsedItem picks the overload by the type its variant
 * holds. The readers bind JSON keys to fields first and then parse the body in one call.
 */
#include "model/json.h"

#include <charconv>
#include <cstring>
#include <type_traits>

#include "platform/base/json_escape.h"
#include "platform/base/time.h"
#include "platform/json/float_format.h"
#include "platform/json/object_reader.h"

namespace model {
namespace {

// Marks a member that is left out when its value is empty: an empty text, 0 or false. Members
// written without it appear even when empty, so adding or removing it changes the output that
// clients see.
constexpr auto kOmit = platform::json::Omit::kWhenEmpty;

}  // namespace

void WriteJSON(JSONWriter& w, const Stamps& stamps) {
  // Works on a copy, so the map cannot change between its first and last entry while it is being
  // written.
  const StampMap values = stamps.Snapshot();
  w.BeginObject();
  w.Key("stamps");
  w.Map(values, [](JSONWriter& jw, int64_t v) { jw.Int(v); });
  w.EndObject();
}

// Writes members only, so the caller must have an object open and must close it afterwards. A
// member added here shows up in each record that embeds a device's fields.
void WriteDeviceInfoMembers(JSONWriter& w, const DeviceInfo& d, bool withLastSeen) {
  w.StringField("serialNumber", d.SerialNumber);
  w.StringField("deviceModel", d.DeviceModel, kOmit);
  w.StringField("deviceName", d.DeviceName, kOmit);
  w.StringField("firmwareVersion", d.FirmwareVersion, kOmit);
  w.StringField("ipAddress", d.IPAddress, kOmit);
  w.StringField("mac", d.MAC, kOmit);
  w.StringField("platform", d.Platform, kOmit);
  if (withLastSeen) w.TimeField("lastSeen", d.LastSeen);
  w.IntField("userCount", d.UserCount, kOmit);
  w.IntField("fingerprintCount", d.FingerprintCount, kOmit);
  w.IntField("attendanceRecordCount", d.AttendanceRecordCount, kOmit);
  w.StringField("fpAlgorithmVersion", d.FPAlgorithmVersion, kOmit);
  w.StringField("faceAlgorithmVersion", d.FaceAlgorithmVersion, kOmit);
  w.IntField("enrolledFaceCount", d.EnrolledFaceCount, kOmit);
  w.IntField("faceEnrollTemplatesRequired", d.FaceEnrollTemplatesRequired, kOmit);
  w.StringField("deviceFunctions", d.DeviceFunctions, kOmit);
  w.StringField("pushVersion", d.PushVersion, kOmit);
  w.StringField("pushOptions", d.PushOptions, kOmit);
  w.StringField("language", d.Language, kOmit);
  // PushCommKey is a secret: never written.
  w.StringField("deviceType", d.DeviceType, kOmit);
  // The key is written here and WriteJSON for Stamps adds an object with its own "stamps" key, so
  // the text nests twice: "stamps":{"stamps":{...}}. With a null pointer the key is left out
  // altogether.
  if (d.Stamps) {
    w.Key("stamps");
    WriteJSON(w, *d.Stamps);
  }
}

void WriteJSON(JSONWriter& w, const DeviceInfo& d) {
  w.BeginObject();
  WriteDeviceInfoMembers(w, d, true);
  w.EndObject();
}

void WriteJSON(JSONWriter& w, const User& u) {
  w.BeginObject();
  w.StringField("pin", u.PIN);
  w.StringField("name", u.Name);
  // Password is a secret: read from requests, never written.
  w.StringField("card", u.Card, kOmit);
  w.IntField("group", u.Group, kOmit);
  w.StringField("timeZone", u.TimeZone, kOmit);
  w.IntField("privilege", u.Privilege, kOmit);
  w.StringField("startDatetime", u.StartDatetime, kOmit);
  w.StringField("endDatetime", u.EndDatetime, kOmit);
  // An empty list leaves the key out instead of writing [].
  if (!u.AssignedDeviceSNs.empty()) {
    w.Key("assignedDeviceSNs");
    w.StringArray(u.AssignedDeviceSNs);
  }
  w.EndObject();
}

// "fingerId" and "size" are written even when 0, so finger 0 stays visible; "duress" appears only
// when true.
void WriteJSON(JSONWriter& w, const Fingerprint& f) {
  w.BeginObject();
  w.StringField("pin", f.PIN);
  w.IntField("fingerId", f.FingerID);
  w.IntField("size", f.Size);
  w.BoolField("duress", f.Duress, kOmit);
  w.StringField("template", f.Template);
  w.EndObject();
}

void WriteJSON(JSONWriter& w, const Face& f) {
  w.BeginObject();
  w.StringField("pin", f.PIN);
  w.IntField("faceId", f.FaceID);
  w.IntField("size", f.Size);
  w.BoolField("duress", f.Duress, kOmit);
  w.StringField("template", f.Template);
  w.EndObject();
}

void WriteJSON(JSONWriter& w, const UserPhoto& p) {
  w.BeginObject();
  w.StringField("pin", p.PIN);
  w.StringField("fileName", p.FileName, kOmit);
  w.IntField("size", p.Size);
  w.StringField("content", p.Content);
  w.EndObject();
}

namespace {

// A punch member by member; any PIN.
void WriteAttendanceMembers(JSONWriter& w, const AttendanceRecord& r) {
  w.BeginObject();
  w.StringField("pin", r.PIN);
  w.TimeField("dateTime", r.DateTime);
  w.IntField("status", r.Status);
  w.IntField("verify", r.Verify);
  w.IntField("workcode", r.Workcode, kOmit);
  w.IntField("reserved1", r.Reserved1, kOmit);
  w.IntField("reserved2", r.Reserved2, kOmit);
  w.BoolField("maskFlag", r.MaskFlag, kOmit);
  w.DoubleField("temperature", r.Temperature, kOmit);
  w.DoubleField("convTemperature", r.ConvTemperature, kOmit);
  w.EndObject();
}

// The longest PIN written by WriteAttendanceAtOnce.
constexpr size_t kMaxPlainPIN = 64;

// The same text as WriteAttendanceMembers, built in one buffer and handed to the writer in
// one piece: a listing writes millions of punches. For a PIN of at most kMaxPlainPIN bytes
// that needs no escaping.
void WriteAttendanceAtOnce(JSONWriter& w, const AttendanceRecord& r) {
  using platform::json::Name;
  // Must hold the longest possible punch: up to 64 PIN bytes, five integers of up to 20 characters
  // each, the date-time, two floating-point numbers and all the member names. Raising kMaxPlainPIN
  // or adding a member means working out this size again.
  char buf[512];
  char* p = buf;
  // Puts the comma in front of the name, so it suits every member but the first; "pin" is
  // therefore written by hand below. Both lambdas hold p by reference and move the same cursor
  // that the code between their calls uses.
  const auto member = [&p](const Name& name) {
    const std::string_view m = name.Member();
    *p++ = ',';
    std::memcpy(p, m.data(), m.size());
    p += m.size();
  };
  // 20 characters are enough for any int64_t: the longest, -9223372036854775808, has 19 digits and
  // a sign. to_chars therefore cannot run out of room, and its ptr is the new end of the text.
  const auto integer = [&p](int64_t v) { p = std::to_chars(p, p + 20, v).ptr; };
  static constexpr Name kPIN("pin");
  *p++ = '{';
  std::memcpy(p, kPIN.Member().data(), kPIN.Member().size());
  p += kPIN.Member().size();
  *p++ = '"';
  // The PIN is copied byte for byte between the quotes, which is valid JSON only because WriteJSON
  // has checked that nothing in it needs escaping.
  std::memcpy(p, r.PIN.data(), r.PIN.size());
  p += r.PIN.size();
  *p++ = '"';
  member("dateTime");
  *p++ = '"';
  p = platform::PutRFC3339(p, r.DateTime);
  *p++ = '"';
  member("status");
  integer(r.Status);
  member("verify");
  integer(r.Verify);
  // From here on the tests mirror the kOmit members of WriteAttendanceMembers. The two functions
  // must leave out the same members in the same order, or the form of a punch would depend on its
  // PIN.
  if (r.Workcode != 0) {
    member("workcode");
    integer(r.Workcode);
  }
  if (r.Reserved1 != 0) {
    member("reserved1");
    integer(r.Reserved1);
  }
  if (r.Reserved2 != 0) {
    member("reserved2");
    integer(r.Reserved2);
  }
  if (r.MaskFlag) {
    member("maskFlag");
    std::memcpy(p, "true", 4);
    p += 4;
  }
  if (r.Temperature != 0) {
    member("temperature");
    p = platform::json::PutFloat(p, r.Temperature);
  }
  if (r.ConvTemperature != 0) {
    member("convTemperature");
    p = platform::json::PutFloat(p, r.ConvTemperature);
  }
  *p++ = '}';
  // The buffer is not null-terminated, so its filled length, p - buf, has to go along.
  w.Raw(std::string_view(buf, static_cast<size_t>(p - buf)));
}

}  // namespace

// Chooses the writer by PIN. "1001" is short and plain and takes the one-buffer path, as does an
// empty PIN, while one of 65 bytes or one with a quote in it goes member by member. The length is
// tested first, so a long PIN is not scanned.
void WriteJSON(JSONWriter& w, const AttendanceRecord& r) {
  if (r.PIN.size() <= kMaxPlainPIN && platform::PlainJSONPrefix(r.PIN) == r.PIN.size()) {
    WriteAttendanceAtOnce(w, r);
  } else {
    WriteAttendanceMembers(w, r);
  }
}

// "content" is left out when empty, unlike in UserPhoto and BioPhoto, where it is always written.
void WriteJSON(JSONWriter& w, const AttendancePhoto& p) {
  w.BeginObject();
  w.StringField("pin", p.PIN);
  w.StringField("fileName", p.FileName);
  w.TimeField("time", p.Time);
  w.IntField("size", p.Size);
  w.StringField("content", p.Content, kOmit);
  w.EndObject();
}

// The values and "reserved" are dropped when 0, so a reader must take a missing one as 0. "type"
// and "who" are always there, 0 included.
void WriteJSON(JSONWriter& w, const OperationLog& l) {
  w.BeginObject();
  w.IntField("type", l.Type);
  w.IntField("who", l.Who);
  w.TimeField("time", l.Time);
  w.IntField("value1", l.Value1, kOmit);
  w.IntField("value2", l.Value2, kOmit);
  w.IntField("value3", l.Value3, kOmit);
  w.IntField("reserved", l.Reserved, kOmit);
  w.EndObject();
}

void WriteJSON(JSONWriter& w, const BioData& b) {
  w.BeginObject();
  w.StringField("pin", b.PIN);
  w.IntField("bioIndex", b.BioIndex);
  w.IntField("templateIndex", b.TemplateIndex);
  // Written even when false, so an invalid template is marked as such; "duressFlag" appears only
  // when true.
  w.BoolField("validity", b.Validity);
  w.BoolField("duressFlag", b.DuressFlag, kOmit);
  w.IntField("type", b.Type);
  w.IntField("majorVersion", b.MajorVersion);
  w.IntField("minorVersion", b.MinorVersion);
  w.IntField("format", b.Format);
  w.StringField("template", b.Template);
  // TemplateBytes (the decoded template) is never written.
  w.EndObject();
}

void WriteJSON(JSONWriter& w, const BioPhoto& p) {
  w.BeginObject();
  w.StringField("pin", p.PIN);
  w.StringField("fileName", p.FileName);
  w.IntField("type", p.Type);
  w.IntField("bioIndex", p.BioIndex);
  w.IntField("photoIndex", p.PhotoIndex);
  w.IntField("size", p.Size);
  w.StringField("content", p.Content);
  w.EndObject();
}

void WriteJSON(JSONWriter& w, const ErrorLog& e) {
  w.BeginObject();
  w.TimeField("timestamp", e.Timestamp);
  w.StringField("errorCode", e.ErrorCode);
  w.StringField("errorMessage", e.ErrorMessage, kOmit);
  w.StringField("dataOrigin", e.DataOrigin);
  w.StringField("commandId", e.CommandID, kOmit);
  w.StringField("additional", e.Additional, kOmit);
  w.EndObject();
}

void WriteJSON(JSONWriter& w, const IDCard& c) {
  w.BeginObject();
  w.StringField("pin", c.PIN);
  w.StringField("physicalCardSN", c.PhysicalCardSN);
  w.StringField("citizenID", c.CitizenID);
  w.StringField("managementNum", c.ManagementNum, kOmit);
  w.StringField("name", c.Name);
  w.StringField("genderCode", c.GenderCode);
  w.StringField("nationCode", c.NationCode, kOmit);
  w.StringField("birthday", c.Birthday);
  w.StringField("validInfo", c.ValidInfo);
  w.StringField("address", c.Address, kOmit);
  w.StringField("issuer", c.Issuer, kOmit);
  w.StringField("photo", c.Photo, kOmit);
  w.StringField("fpTemplate1", c.FPTemplate1, kOmit);
  w.StringField("fpTemplate2", c.FPTemplate2, kOmit);
  w.EndObject();
}

void WriteJSON(JSONWriter& w, const Workcode& c) {
  w.BeginObject();
  w.StringField("code", c.Code);
  w.StringField("name", c.Name);
  w.StringField("description", c.Description, kOmit);
  w.EndObject();
}

void WriteJSON(JSONWriter& w, const Command& c) {
  w.BeginObject();
  w.StringField("id", c.ID);
  w.StringField("type", c.Type);
  if (!c.Args.empty()) {
    w.Key("args");
    w.StringMap(c.Args);
  }
  w.TimeField("timestamp", c.Timestamp);
  w.EndObject();
}

void WriteJSON(JSONWriter& w, const CommandResponse& r) {
  w.BeginObject();
  w.StringField("id", r.ID);
  w.StringField("type", r.Type);
  // Written even when 0, so the return code is there for each reply.
  w.IntField("return", r.Return);
  if (!r.Params.empty()) {
    w.Key("params");
    w.StringMap(r.Params);
  }
  w.EndObject();
}

void WriteJSON(JSONWriter& w, const CommandStatus& s) {
  w.BeginObject();
  w.StringField("commandId", s.CommandID);
  w.StringField("deviceSN", s.DeviceSN);
  w.StringField("commandType", s.CommandType);
  w.TimeField("sent", s.Sent);
  // A command still pending has the zero time here, which is written as 0001-01-01T00:00:00Z and
  // not left out.
  w.TimeField("executed", s.Executed);
  // A missing "success" means false, for a pending command as well as a failed one; "executed" and
  // "errorCode" help to tell them apart.
  w.BoolField("success", s.Success, kOmit);
  w.IntField("errorCode", s.ErrorCode, kOmit);
  // No reply yet and a reply without parameters look the same in the JSON: both leave the key out.
  if (s.ResponseParams && !s.ResponseParams->empty()) {
    w.Key("responseParams");
    w.StringMap(*s.ResponseParams);
  }
  w.EndObject();
}

// An item that was never filled gives {"dataType":"unknown","data":null}. A type added to
// ParsedData compiles here only if it is a pointer to a record with its own WriteJSON overload or
// gets a branch of its own.
void WriteJSON(JSONWriter& w, const ParsedItem& item) {
  w.BeginObject();
  w.StringField("dataType", item.DataType);
  w.Key("data");
  std::visit(
      [&w](const auto& data) {
        using T = std::decay_t<decltype(data)>;
        // The order of the branches matters. monostate cannot be tested with !, and an Error can
        // but would then be written as null when it holds none, so both are settled by type before
        // the null pointer test. TextMap has no WriteJSON overload and needs its own branch.
        if constexpr (std::is_same_v<T, std::monostate>) {
          w.Null();
        } else if constexpr (std::is_same_v<T, platform::Error>) {
          w.String(data.Text());
        } else if (!data) {
          w.Null();
        } else if constexpr (std::is_same_v<T, std::shared_ptr<TextMap>>) {
          w.StringMap(*data);
        } else {
          WriteJSON(w, *data);
        }
      },
      item.Data);
  // RawLine is never written.
  w.EndObject();
}

// The reader sees the body only in ReadBody, so each field must be bound before that call. The
// values are not checked against KeyFault here.
platform::Error ReadJSON(std::string_view body, User& user) {
  platform::json::ObjectReader r("User");
  r.Text("pin", user.PIN)
      .Text("name", user.Name)
      .Text("password", user.Password)
      .Text("card", user.Card)
      .Int("group", user.Group)
      .Text("timeZone", user.TimeZone)
      .Int("privilege", user.Privilege)
      .Text("startDatetime", user.StartDatetime)
      .Text("endDatetime", user.EndDatetime)
      .Texts("assignedDeviceSNs", user.AssignedDeviceSNs);
  return r.ReadBody(body);
}

platform::Error ReadJSON(std::string_view body, Workcode& workcode) {
  platform::json::ObjectReader r("Workcode");
  r.Text("code", workcode.Code).Text("name", workcode.Name).Text("description", workcode.Description);
  return r.ReadBody(body);
}

}  // namespace model
