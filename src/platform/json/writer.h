#pragma once
// A streaming JSON writer that appends to a std::string.
//
//   std::string out;
//   platform::json::Writer w(out);
//   w.BeginObject();
//   w.Key("pin"); w.String(pin);
//   w.IntField("status", status);
//   w.StringField("card", card, platform::json::Omit::kWhenEmpty);
//   w.EndObject();
//
// Commas are placed automatically. Texts are escaped HTML-safe (<, > and & as \u003c,
// \u003e, \u0026; invalid UTF-8 as U+FFFD), times are RFC 3339 (zero time as
// 0001-01-01T00:00:00Z), floats are their shortest round-trip text, non-finite floats
// null. Maps are written with their keys in ascending byte order.
//
// The caller is responsible for a well-formed sequence of calls (a Key before each member
// value, balanced Begin/End); the writer does not check it.
//
// Chunked output: with SetFlush, each time the buffered text reaches the chunk size at the
// end of a value, the writer hands the buffer to the sink and starts over with an empty
// one, so a very large document is never held whole. Finish() hands out the rest. Once the
// sink has failed, the writer keeps accepting calls but discards their output; Err()
// reports the sink's first error so that a long loop can stop early.
//
// Thread-safety: a Writer belongs to one thread.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/json_escape.h"
#include "platform/base/time.h"
#include "platform/json/float_format.h"

namespace platform::json {

// Whether a field is left out when its value is empty (empty text, 0, false, empty
// list or map).
enum class Omit { kNever, kWhenEmpty };

// A member name written in the program (a string literal): checked when the program is
// built to need no escaping, and held with its JSON form ("name":) ready to be copied.
// A name that would need escaping, or is longer than kMaxBytes, does not compile.
class Name {
 public:
  static constexpr size_t kMaxBytes = 60;

  template <size_t N>
  consteval Name(const char (&name)[N]) : size_(N - 1 + 3) {  // NOLINT: implicit from a literal by design
    static_assert(N - 1 <= kMaxBytes, "member name too long");
    quoted_[0] = '"';
    for (size_t i = 0; i + 1 < N; ++i) {
      const auto c = static_cast<unsigned char>(name[i]);
      // Only bytes that JSON text and the HTML-safe escaping leave as they are.
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
        throw "member name needs escaping";  // not a constant expression: a build error
      }
      quoted_[i + 1] = name[i];
    }
    quoted_[N] = '"';
    quoted_[N + 1] = ':';
  }

  // The name quoted and followed by a colon.
  std::string_view Member() const { return {quoted_, size_}; }

 private:
  char quoted_[kMaxBytes + 3] = {};
  size_t size_;
};

class Writer {
 public:
  // Receives a chunk of the document; it may take the string's contents (move from it).
  // A non-empty Error stops further output.
  using Sink = std::function<Error(std::string& chunk)>;

  explicit Writer(std::string& out) : out_(out) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Hands the buffer to sink whenever it has reached chunkSize bytes (checked after each
  // value). Call before writing.
  void SetFlush(size_t chunkSize, Sink sink);
  // Hands whatever is buffered to the sink (no-op without one); returns Err().
  Error Finish();
  // The sink's first error; empty while all went well.
  const Error& Err() const noexcept { return err_; }

  void BeginObject() {
    Separate();
    out_.push_back('{');
    comma_ = false;
  }
  void EndObject() {
    out_.push_back('}');
    ValueDone();
  }
  void BeginArray() {
    Separate();
    out_.push_back('[');
    comma_ = false;
  }
  void EndArray() {
    out_.push_back(']');
    ValueDone();
  }

  // A member name; the next call writes its value.
  void Key(std::string_view name) {
    Separate();
    AppendJSONQuoted(out_, name);
    out_.push_back(':');
    comma_ = false;
  }
  // The same for a name written in the program, copied without looking at it again.
  void Member(const Name& name) {
    const std::string_view member = name.Member();
    if (comma_) {
      char buf[Name::kMaxBytes + 4];
      buf[0] = ',';
      std::memcpy(buf + 1, member.data(), member.size());
      out_.append(buf, member.size() + 1);
    } else {
      out_.append(member);
    }
    comma_ = false;
  }

  void String(std::string_view s) {
    Separate();
    AppendJSONQuoted(out_, s);
    ValueDone();
  }
  void Int(int64_t v) { Integer(v); }
  void Uint(uint64_t v) { Integer(v); }
  void Double(double v) {
    Separate();
    AppendFloat(out_, v);
    ValueDone();
  }
  void Bool(bool v) {
    Separate();
    out_.append(v ? "true" : "false");
    ValueDone();
  }
  void Null() {
    Separate();
    out_.append("null");
    ValueDone();
  }
  void Time(const platform::Time& t) {
    Separate();
    out_.push_back('"');
    AppendRFC3339(out_, t);
    out_.push_back('"');
    ValueDone();
  }
  // A value already encoded as JSON, written as is.
  void Raw(std::string_view json) {
    Separate();
    out_.append(json);
    ValueDone();
  }

  // Key and value in one call; with Omit::kWhenEmpty nothing is written for an empty value.
  void StringField(const Name& key, std::string_view v, Omit omit = Omit::kNever) {
    if (omit == Omit::kWhenEmpty && v.empty()) return;
    Member(key);
    String(v);
  }
  void IntField(const Name& key, int64_t v, Omit omit = Omit::kNever) {
    if (omit == Omit::kWhenEmpty && v == 0) return;
    Member(key);
    Int(v);
  }
  void DoubleField(const Name& key, double v, Omit omit = Omit::kNever) {
    if (omit == Omit::kWhenEmpty && v == 0) return;
    Member(key);
    Double(v);
  }
  void BoolField(const Name& key, bool v, Omit omit = Omit::kNever) {
    if (omit == Omit::kWhenEmpty && !v) return;
    Member(key);
    Bool(v);
  }
  // Times are never left out.
  void TimeField(const Name& key, const platform::Time& t) {
    Member(key);
    Time(t);
  }

  // An object from a map keyed by text, keys in ascending byte order; writeValue(*this,
  // value) writes each value.
  template <class M, class F>
  void Map(const M& map, F&& writeValue);
  // An object of texts.
  template <class M>
  void StringMap(const M& map) {
    Map(map, [](Writer& w, const auto& v) { w.String(v); });
  }
  // An array of texts.
  template <class L>
  void StringArray(const L& list) {
    BeginArray();
    for (const auto& s : list) String(s);
    EndArray();
  }

 private:
  template <class T>
  void Integer(T v) {
    char buf[24];
    char* p = buf;
    if (comma_) *p++ = ',';
    p = std::to_chars(p, buf + sizeof buf, v).ptr;
    out_.append(buf, static_cast<size_t>(p - buf));
    ValueDone();
  }
  void Separate() {
    if (comma_) out_.push_back(',');
  }
  void ValueDone() {
    comma_ = true;
    if (out_.size() >= flushAt_) FlushChunk();
  }
  void FlushChunk();

  std::string& out_;
  bool comma_ = false;
  size_t flushAt_ = SIZE_MAX;
  size_t chunkSize_ = 0;
  Sink sink_;
  Error err_;
};

namespace detail {
// True for maps that already iterate in ascending byte order of their text keys.
template <class M>
inline constexpr bool kByteOrdered = false;
template <class V, class A>
inline constexpr bool kByteOrdered<std::map<std::string, V, std::less<std::string>, A>> = true;
template <class V, class A>
inline constexpr bool kByteOrdered<std::map<std::string, V, std::less<>, A>> = true;
}  // namespace detail

template <class M, class F>
void Writer::Map(const M& map, F&& writeValue) {
  BeginObject();
  if constexpr (detail::kByteOrdered<M>) {
    // std::string compares through char_traits<char>, i.e. as unsigned bytes.
    for (const auto& [k, v] : map) {
      Key(k);
      writeValue(*this, v);
    }
  } else {
    std::vector<const typename M::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& e : map) entries.push_back(&e);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
      return std::string_view(a->first) < std::string_view(b->first);
    });
    for (const auto* e : entries) {
      Key(e->first);
      writeValue(*this, e->second);
    }
  }
  EndObject();
}

}  // namespace platform::json
