/*
 * Turns the store's records into compact byte strings and back. An encoder writes a format byte
 * and then the fields in a fixed order, with no field names and no record kind, so its decoder
 * must read the same fields in the same order and the caller must know which decoder fits. Writer
 * and Reader hold the primitive encodings. Reader remembers its first failure and from then on
 * yields zeros and empty text, so decoders read straight through and ask Done once at the end. A
 * single-record decoder assigns its output only on success; a batch decoder appends and cuts back
 * on failure.
 */
#include "app/storage/record_codec.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace app::storage {
namespace {

// Written first in each record; Reader refuses a record that starts with another value.
constexpr uint8_t kFormat = 1;

// Bits of a punch's flag byte: which of the usually-zero columns follow.
constexpr uint8_t kMask = 1;
constexpr uint8_t kTemperature = 2;
constexpr uint8_t kConvTemperature = 4;
constexpr uint8_t kFraction = 8;  // nanoseconds or display offset

// Maps small magnitudes of either sign to small unsigned values: 0, -1, 1, -2 become 0, 1, 2, 3.
// Without it, -1 would take ten bytes in Unsigned.
uint64_t ZigZag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
// The low bit tells the sign: 3 gives 1 ^ -1 = -2.
int64_t UnZigZag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

// Builds one record in a growing buffer. The constructor's reserve is only an estimate that saves
// reallocations, not a limit.
class Writer {
 public:
  explicit Writer(size_t reserve = 64) {
    out_.reserve(reserve);
    out_.push_back(static_cast<char>(kFormat));
  }
  void Byte(uint8_t b) { out_.push_back(static_cast<char>(b)); }
  // Seven bits a byte, lowest first, with the top bit set on all bytes but the last: 300 becomes
  // 0xAC 0x02. Zero still takes one byte, which the minimum sizes given to Count rely on.
  void Unsigned(uint64_t v) {
    while (v >= 0x80) {
      out_.push_back(static_cast<char>((v & 0x7f) | 0x80));
      v >>= 7;
    }
    out_.push_back(static_cast<char>(v));
  }
  void Signed(int64_t v) { Unsigned(ZigZag(v)); }
  void Text(std::string_view t) {
    Unsigned(t.size());
    out_.append(t);
  }
  void Double(double d) {
    // Shifting the raw bits out lowest byte first makes the bytes independent of the host's byte
    // order and returns the value bit for bit.
    const uint64_t bits = std::bit_cast<uint64_t>(d);
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>(bits >> (8 * i)));
  }
  // Seconds relative to base (0 for a time on its own), then nanoseconds and offset.
  void Time(const platform::Time& t, int64_t base = 0) {
    // The base is not written, so the decoder must arrive at the same one by itself.
    Signed(t.sec - base);
    Unsigned(static_cast<uint32_t>(t.nsec));
    Signed(t.offset);
  }
  // Moves the buffer out, so it is the last call on a Writer.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// Walks over bytes it does not own: the span and the text in what must outlive the Reader.
class Reader {
 public:
  Reader(std::span<const uint8_t> bytes, const char* what) : p_(bytes.data()), end_(bytes.data() + bytes.size()), what_(what) {
    // Empty input has already failed as truncated inside Byte, and its 0 is not reported as a
    // format.
    if (Byte() != kFormat && !failed_) fail("unknown format");
  }
  uint8_t Byte() {
    if (p_ == end_) return fail("truncated"), 0;
    return *p_++;
  }
  uint64_t Unsigned() {
    uint64_t v = 0;
    // At most ten bytes are read (shifts 0 to 63), so a run of continuation bits cannot push the
    // shift past the width of v.
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) return fail("truncated"), 0;
      const uint8_t b = *p_++;
      v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) return v;
    }
    return fail("overlong number"), 0;
  }
  int64_t Signed() { return UnZigZag(Unsigned()); }
  bool Bool() { return Byte() != 0; }
  std::string Text() {
    const uint64_t n = Unsigned();
    // Compares with the bytes left instead of forming p_ + n, which a huge length would carry far
    // outside the buffer.
    if (n > static_cast<uint64_t>(end_ - p_)) return fail("truncated text"), std::string();
    std::string t(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return t;
  }
  double Double() {
    if (end_ - p_ < 8) return fail("truncated"), 0.0;
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(p_[i]) << (8 * i);
    p_ += 8;
    return std::bit_cast<double>(bits);
  }
  int32_t Nanoseconds() {
    const uint64_t nsec = Unsigned();
    // Checked before the narrowing cast, so the result lies in 0 to 999999999.
    if (nsec >= 1000000000) return fail("bad nanoseconds"), 0;
    return static_cast<int32_t>(nsec);
  }
  platform::Time Time(int64_t base = 0) {
    platform::Time t;
    t.sec = base + Signed();
    t.nsec = Nanoseconds();
    t.offset = static_cast<int32_t>(Signed());
    return t;
  }
  // A count of records each at least minBytes long, refused when the rest cannot hold it.
  uint64_t Count(size_t minBytes) {
    const uint64_t n = Unsigned();
    // With 20 bytes left and minBytes 8, a count of 2 passes and 3 is refused. This bounds what
    // DecodeBatch reserves on the word of a corrupt count, and dividing avoids the overflow that n
    // * minBytes could have.
    if (n > static_cast<uint64_t>(end_ - p_) / minBytes) return fail("count beyond the data"), 0;
    return n;
  }
  bool failed() const { return failed_; }
  // The outcome once everything was read: trailing bytes are an error too.
  platform::Error Done() {
    if (!failed_ && p_ != end_) fail("trailing bytes");
    return failed_ ? platform::Errorf("corrupt {} record: {}", what_, why_) : platform::Error();
  }

 private:
  void fail(const char* why) {
    // The first reason is kept because later reads fail merely as a consequence. Moving p_ to the
    // end is what makes those reads return zero or empty without a check in each method.
    if (!failed_) why_ = why;
    failed_ = true;
    p_ = end_;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  const char* what_;
  const char* why_ = "";
  bool failed_ = false;
};

// Decodes a batch with one(reader, previous) per record into out, all or nothing.
template <class T, class One>
platform::Error DecodeBatch(std::span<const uint8_t> bytes, const char* what, size_t minBytes, std::vector<T>& out,
                            One one) {
  Reader r(bytes, what);
  const uint64_t n = r.Count(minBytes);
  // Records that out already held are kept whatever happens; only those after this point are
  // removed on failure.
  const size_t before = out.size();
  out.reserve(before + n);
  // Null for the batch's first record even when out was not empty, matching the encoder, which
  // starts each batch from base 0.
  const T* previous = nullptr;
  for (uint64_t i = 0; i < n && !r.failed(); ++i) {
    // A record cut short is still appended here with zeros in its unread fields; the resize below
    // takes it out again.
    out.push_back(one(r, previous));
    previous = &out.back();
  }
  platform::Error err = r.Done();
  if (err) out.resize(before);
  return err;
}

// The layout shared by fingerprints and faces, read back by GetTemplate; a change to the order
// must be made in both.
void PutTemplate(Writer& w, const std::string& pin, int64_t id, int64_t size, bool duress, const std::string& tmpl) {
  w.Text(pin);
  w.Signed(id);
  w.Signed(size);
  w.Byte(duress ? 1 : 0);
  w.Text(tmpl);
}

// id selects the member that receives the number, the one field whose name differs between the two
// types. out is untouched on failure.
template <class T>
platform::Error GetTemplate(std::span<const uint8_t> bytes, const char* what, T& out, int64_t T::*id) {
  Reader r(bytes, what);
  T t;
  t.PIN = r.Text();
  t.*id = r.Signed();
  t.Size = r.Signed();
  t.Duress = r.Bool();
  t.Template = r.Text();
  platform::Error err = r.Done();
  if (!err) out = std::move(t);
  return err;
}

}  // namespace

// Each punch stores its seconds as the difference from the punch before it: times 1000 and 1060
// are written as 1000 and 60, taking two bytes and one. A punch out of time order gives a negative
// difference, which Signed handles.
std::string EncodePunches(std::span<const model::AttendanceRecord> punches) {
  Writer w(8 + punches.size() * 24);
  w.Unsigned(punches.size());
  int64_t base = 0;
  for (const model::AttendanceRecord& p : punches) {
    uint8_t flags = 0;
    // This bit is the value itself; no bytes follow for it, unlike the other three.
    if (p.MaskFlag) flags |= kMask;
    if (p.Temperature != 0) flags |= kTemperature;
    if (p.ConvTemperature != 0) flags |= kConvTemperature;
    // Either part being nonzero writes both, so the decoder needs only one bit.
    if (p.DateTime.nsec != 0 || p.DateTime.offset != 0) flags |= kFraction;
    w.Byte(flags);
    w.Text(p.PIN);
    w.Signed(p.DateTime.sec - base);
    base = p.DateTime.sec;
    if (flags & kFraction) {
      w.Unsigned(static_cast<uint32_t>(p.DateTime.nsec));
      w.Signed(p.DateTime.offset);
    }
    w.Signed(p.Status);
    w.Signed(p.Verify);
    w.Signed(p.Workcode);
    w.Signed(p.Reserved1);
    w.Signed(p.Reserved2);
    if (flags & kTemperature) w.Double(p.Temperature);
    if (flags & kConvTemperature) w.Double(p.ConvTemperature);
  }
  return w.Take();
}

platform::Error DecodePunches(std::span<const uint8_t> bytes, std::vector<model::AttendanceRecord>& out) {
  // A punch takes at least 8 bytes: flags, PIN length, seconds and five numbers.
  return DecodeBatch(bytes, "punch", 8, out, [](Reader& r, const model::AttendanceRecord* previous) {
    model::AttendanceRecord p;
    const uint8_t flags = r.Byte();
    p.PIN = r.Text();
    // The difference is added to the previous decoded punch, so punches can only be read in order
    // from the start of the batch.
    p.DateTime.sec = (previous ? previous->DateTime.sec : 0) + r.Signed();
    if (flags & kFraction) {
      p.DateTime.nsec = r.Nanoseconds();
      p.DateTime.offset = static_cast<int32_t>(r.Signed());
    }
    p.Status = r.Signed();
    p.Verify = r.Signed();
    p.Workcode = r.Signed();
    p.Reserved1 = r.Signed();
    p.Reserved2 = r.Signed();
    p.MaskFlag = (flags & kMask) != 0;
    // A column whose bit is clear keeps the record's default, which must therefore be zero for the
    // round trip to hold.
    if (flags & kTemperature) p.Temperature = r.Double();
    if (flags & kConvTemperature) p.ConvTemperature = r.Double();
    return p;
  });
}

// Times are chained from log to log as in EncodePunches, but there is no flag byte: nanoseconds
// and offset are written for every log, at one byte each when zero.
std::string EncodeOperationLogs(std::span<const model::OperationLog> logs) {
  Writer w(8 + logs.size() * 16);
  w.Unsigned(logs.size());
  int64_t base = 0;
  for (const model::OperationLog& l : logs) {
    w.Signed(l.Type);
    w.Signed(l.Who);
    w.Time(l.Time, base);
    base = l.Time.sec;
    w.Signed(l.Value1);
    w.Signed(l.Value2);
    w.Signed(l.Value3);
    w.Signed(l.Reserved);
  }
  return w.Take();
}

platform::Error DecodeOperationLogs(std::span<const uint8_t> bytes, std::vector<model::OperationLog>& out) {
  // The smallest log is 9 bytes: type, who, three for the time, three values and the reserved
  // number.
  return DecodeBatch(bytes, "operation log", 9, out, [](Reader& r, const model::OperationLog* previous) {
    model::OperationLog l;
    l.Type = r.Signed();
    l.Who = r.Signed();
    l.Time = r.Time(previous ? previous->Time.sec : 0);
    l.Value1 = r.Signed();
    l.Value2 = r.Signed();
    l.Value3 = r.Signed();
    l.Reserved = r.Signed();
    return l;
  });
}

// The serial numbers come last, preceded by their count.
std::string EncodeUser(const model::User& u) {
  Writer w;
  w.Text(u.PIN);
  w.Text(u.Name);
  w.Text(u.Password);
  w.Text(u.Card);
  w.Signed(u.Group);
  w.Text(u.TimeZone);
  w.Signed(u.Privilege);
  w.Text(u.StartDatetime);
  w.Text(u.EndDatetime);
  w.Unsigned(u.AssignedDeviceSNs.size());
  for (const std::string& sn : u.AssignedDeviceSNs) w.Text(sn);
  return w.Take();
}

platform::Error DecodeUser(std::span<const uint8_t> bytes, model::User& out) {
  Reader r(bytes, "user");
  model::User u;
  u.PIN = r.Text();
  u.Name = r.Text();
  u.Password = r.Text();
  u.Card = r.Text();
  u.Group = r.Signed();
  u.TimeZone = r.Text();
  u.Privilege = r.Signed();
  u.StartDatetime = r.Text();
  u.EndDatetime = r.Text();
  // An empty serial number still takes its length byte, hence a minimum of 1.
  const uint64_t n = r.Count(1);
  for (uint64_t i = 0; i < n && !r.failed(); ++i) u.AssignedDeviceSNs.push_back(r.Text());
  platform::Error err = r.Done();
  if (!err) out = std::move(u);
  return err;
}

std::string EncodeFingerprint(const model::Fingerprint& fp) {
  Writer w(32 + fp.Template.size());
  PutTemplate(w, fp.PIN, fp.FingerID, fp.Size, fp.Duress, fp.Template);
  return w.Take();
}

platform::Error DecodeFingerprint(std::span<const uint8_t> bytes, model::Fingerprint& out) {
  // The bytes do not say whether they hold a finger or a face, so a face record given here would
  // decode without an error.
  return GetTemplate(bytes, "fingerprint", out, &model::Fingerprint::FingerID);
}

std::string EncodeFace(const model::Face& face) {
  Writer w(32 + face.Template.size());
  PutTemplate(w, face.PIN, face.FaceID, face.Size, face.Duress, face.Template);
  return w.Take();
}

platform::Error DecodeFace(std::span<const uint8_t> bytes, model::Face& out) {
  return GetTemplate(bytes, "face", out, &model::Face::FaceID);
}

std::string EncodeWorkcode(const model::Workcode& workcode) {
  Writer w;
  w.Text(workcode.Code);
  w.Text(workcode.Name);
  w.Text(workcode.Description);
  return w.Take();
}

platform::Error DecodeWorkcode(std::span<const uint8_t> bytes, model::Workcode& out) {
  Reader r(bytes, "workcode");
  model::Workcode wc;
  wc.Code = r.Text();
  wc.Name = r.Text();
  wc.Description = r.Text();
  platform::Error err = r.Done();
  if (!err) out = std::move(wc);
  return err;
}

std::string EncodeDevice(const Device& d) {
  Writer w(256);
  w.Text(d.SerialNumber);
  w.Text(d.DeviceModel);
  w.Text(d.DeviceName);
  w.Text(d.FirmwareVersion);
  w.Text(d.IPAddress);
  w.Text(d.MAC);
  w.Text(d.Platform);
  w.Signed(d.UserCount);
  w.Signed(d.FingerprintCount);
  w.Signed(d.AttendanceRecordCount);
  w.Text(d.FPAlgorithmVersion);
  w.Text(d.FaceAlgorithmVersion);
  w.Signed(d.EnrolledFaceCount);
  w.Signed(d.FaceEnrollTemplatesRequired);
  w.Text(d.DeviceFunctions);
  w.Text(d.PushVersion);
  w.Text(d.PushOptions);
  w.Text(d.Language);
  w.Text(d.DeviceType);
  // Only whether the device has stamps is written, not their contents; DecodeDevice hands this
  // back through hasStamps.
  w.Byte(d.Stamps != nullptr ? 1 : 0);
  w.Byte(d.Connected ? 1 : 0);
  w.Time(d.LastSeen);
  return w.Take();
}

// On success out is replaced whole, its Stamps included, and hasStamps tells the caller whether
// the encoded device had any. On failure neither is changed.
platform::Error DecodeDevice(std::span<const uint8_t> bytes, Device& out, bool& hasStamps) {
  Reader r(bytes, "device");
  Device d;
  d.SerialNumber = r.Text();
  d.DeviceModel = r.Text();
  d.DeviceName = r.Text();
  d.FirmwareVersion = r.Text();
  d.IPAddress = r.Text();
  d.MAC = r.Text();
  d.Platform = r.Text();
  d.UserCount = r.Signed();
  d.FingerprintCount = r.Signed();
  d.AttendanceRecordCount = r.Signed();
  d.FPAlgorithmVersion = r.Text();
  d.FaceAlgorithmVersion = r.Text();
  d.EnrolledFaceCount = r.Signed();
  d.FaceEnrollTemplatesRequired = r.Signed();
  d.DeviceFunctions = r.Text();
  d.PushVersion = r.Text();
  d.PushOptions = r.Text();
  d.Language = r.Text();
  d.DeviceType = r.Text();
  const bool stamps = r.Bool();
  d.Connected = r.Bool();
  d.LastSeen = r.Time();
  platform::Error err = r.Done();
  if (!err) {
    out = std::move(d);
    hasStamps = stamps;
  }
  return err;
}

namespace {

void writeTextMap(Writer& w, const model::TextMap& map) {
  w.Unsigned(map.size());
  for (const auto& [key, value] : map) {
    w.Text(key);
    w.Text(value);
  }
}

model::TextMap readTextMap(Reader& r) {
  model::TextMap map;
  // An entry takes at least two bytes, the lengths of its key and value.
  const uint64_t n = r.Count(2);
  for (uint64_t i = 0; i < n && !r.failed(); ++i) {
    // Read in a statement of its own because the order in which call arguments are evaluated is
    // not fixed: two Text calls in one call could swap key and value.
    std::string key = r.Text();
    // If a key occurs twice, the later value wins.
    map.insert_or_assign(std::move(key), r.Text());
  }
  return map;
}

}  // namespace

std::string EncodeCommand(const model::Command& c) {
  Writer w;
  w.Text(c.ID);
  w.Text(c.Type);
  w.Time(c.Timestamp);
  writeTextMap(w, c.Args);
  return w.Take();
}

platform::Error DecodeCommand(std::span<const uint8_t> bytes, model::Command& out) {
  Reader r(bytes, "command");
  model::Command c;
  c.ID = r.Text();
  c.Type = r.Text();
  c.Timestamp = r.Time();
  c.Args = readTextMap(r);
  platform::Error err = r.Done();
  if (!err) out = std::move(c);
  return err;
}

std::string EncodeCommandStatus(const model::CommandStatus& s) {
  Writer w;
  w.Text(s.CommandID);
  w.Text(s.DeviceSN);
  w.Text(s.CommandType);
  w.Time(s.Sent);
  w.Time(s.Executed);
  w.Byte(s.Success ? 1 : 0);
  w.Signed(s.ErrorCode);
  // The presence byte keeps missing parameters apart from an empty map: the first is written as 0,
  // the second as 1 followed by a count of 0.
  w.Byte(s.ResponseParams ? 1 : 0);
  if (s.ResponseParams) writeTextMap(w, *s.ResponseParams);
  return w.Take();
}

platform::Error DecodeCommandStatus(std::span<const uint8_t> bytes, model::CommandStatus& out) {
  Reader r(bytes, "command status");
  model::CommandStatus s;
  s.CommandID = r.Text();
  s.DeviceSN = r.Text();
  s.CommandType = r.Text();
  s.Sent = r.Time();
  s.Executed = r.Time();
  s.Success = r.Bool();
  s.ErrorCode = r.Signed();
  // After a failure Bool returns false, so the map is not read and Done reports the first error.
  if (r.Bool()) s.ResponseParams = readTextMap(r);
  platform::Error err = r.Done();
  if (!err) out = std::move(s);
  return err;
}

}  // namespace app::storage
