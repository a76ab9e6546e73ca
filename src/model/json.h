#pragma once
// The JSON forms of the domain records.
//
// Writing: fields in their fixed order under their JSON names, empty values left out where
// the record's rules say so, date-times always written (the zero time as
// 0001-01-01T00:00:00Z). Never written: a user's Password, a device's PushCommKey, a
// biometric template's decoded bytes, a parsed item's raw line. A device's stamps are
// read from one snapshot taken under the stamps' own lock.
//
// Reading (User, Workcode from request bodies): the first JSON value of the body, keys
// matched without regard to case, unknown keys ignored; a user's "password" is read.
//
// Thread-safety: the functions only read their record (a DeviceInfo's Stamps through its
// lock); call them from any thread while no other thread changes the record itself.
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"
#include "model/stamps.h"
#include "platform/base/error.h"
#include "platform/json/writer.h"

namespace model {

using JSONWriter = platform::json::Writer;

void WriteJSON(JSONWriter& w, const Stamps& stamps);  // {"stamps":{...}}
void WriteJSON(JSONWriter& w, const DeviceInfo& d);
void WriteJSON(JSONWriter& w, const User& u);
void WriteJSON(JSONWriter& w, const Fingerprint& f);
void WriteJSON(JSONWriter& w, const Face& f);
void WriteJSON(JSONWriter& w, const UserPhoto& p);
void WriteJSON(JSONWriter& w, const AttendanceRecord& r);
void WriteJSON(JSONWriter& w, const AttendancePhoto& p);
void WriteJSON(JSONWriter& w, const OperationLog& l);
void WriteJSON(JSONWriter& w, const BioData& b);
void WriteJSON(JSONWriter& w, const BioPhoto& p);
void WriteJSON(JSONWriter& w, const ErrorLog& e);
void WriteJSON(JSONWriter& w, const IDCard& c);
void WriteJSON(JSONWriter& w, const Workcode& c);
void WriteJSON(JSONWriter& w, const Command& c);
void WriteJSON(JSONWriter& w, const CommandResponse& r);
void WriteJSON(JSONWriter& w, const CommandStatus& s);
// {"dataType":..., "data":...}: data is the record, the option line's map, the error's
// text for "unknown", or null when the item holds nothing.
void WriteJSON(JSONWriter& w, const ParsedItem& item);

// The members of a DeviceInfo without the enclosing braces, for records that embed a
// device's fields at their own top level; "lastSeen" only when withLastSeen.
void WriteDeviceInfoMembers(JSONWriter& w, const DeviceInfo& d, bool withLastSeen);

// A list of records as a JSON array ([] when empty).
template <class T>
void WriteJSON(JSONWriter& w, const std::vector<T>& list) {
  w.BeginArray();
  for (const T& item : list) WriteJSON(w, item);
  w.EndArray();
}

// The JSON text of a record or a list of records.
template <class T>
std::string ToJSON(const T& value) {
  std::string out;
  JSONWriter w(out);
  WriteJSON(w, value);
  return out;
}

// Fill a record from the first JSON value of a request body. On error the record may be
// partly filled.
platform::Error ReadJSON(std::string_view body, User& user);
platform::Error ReadJSON(std::string_view body, Workcode& workcode);

}  // namespace model
