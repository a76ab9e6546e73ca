/*
 * Fills typed settings from loosely typed configuration values and turns settings back into
 * values. The overload is picked by the type of out, and each one switches on or tests the kind of
 * the value. Null gives the type's empty or zero setting, and empty text does the same for
 * numbers, booleans, durations and lists. An empty Error means success; on failure out keeps its
 * earlier content, because it is written only after the conversion has worked. Both integer
 * overloads share ToInt.
 */
#include "platform/config/convert.h"

#include <cmath>
#include <limits>

#include "platform/base/numbers.h"
#include "platform/config/scalar.h"

namespace platform::config {

namespace {

// Lists and maps are named by kind, while other values are quoted by their text.
Error NotConvertible(const Value& v, std::string_view type) {
  switch (v.kind()) {
    case Value::Kind::kList:
      return Errorf("expected {}, got a list", type);
    case Value::Kind::kMap:
      return Errorf("expected {}, got a map", type);
    default:
      return Errorf("cannot convert \"{}\" to {}", v.text(), type);
  }
}

// A float that holds a whole number inside the int64 range.
std::optional<int64_t> WholeNumber(double f) {
  if (!std::isfinite(f) || std::trunc(f) != f) return std::nullopt;
  // The upper bound is exclusive because 2^63 is exact as a double but one above the int64
  // maximum; -2^63 itself fits. Casting a value outside these limits would be undefined behaviour.
  if (f < -9223372036854775808.0 || f >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(f);
}

// Accepts a float only when nothing is lost: 3.0 gives 3, while 3.5 is an error. Booleans count as
// 1 and 0.
Result<int64_t> ToInt(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      return int64_t{0};
    case Value::Kind::kInt:
      return v.AsInt();
    case Value::Kind::kBool:
      return int64_t{v.AsBool() ? 1 : 0};
    case Value::Kind::kFloat:
      if (auto whole = WholeNumber(v.AsFloat())) return *whole;
      return NotConvertible(v, "an integer");
    case Value::Kind::kText: {
      if (v.text().empty()) return int64_t{0};
      IntParse p = ParseIntLiteral(v.text());
      // The parse status goes into the message, so bad syntax and a number out of range can be
      // told apart.
      if (!p.ok()) return Errorf("cannot convert \"{}\" to an integer: {}", v.text(),
                                 NumError(v.text(), p.status).Text());
      return p.value;
    }
    default:
      return NotConvertible(v, "an integer");
  }
}

// Callers rule out lists and maps first; null becomes empty text.
std::string ScalarText(const Value& v) { return v.IsNull() ? std::string() : v.text(); }

}  // namespace

Error Convert(const Value& v, bool& out) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out = false;
      return {};
    case Value::Kind::kBool:
      out = v.AsBool();
      return {};
    case Value::Kind::kInt:
      // Any non-zero number is true, negative ones included.
      out = v.AsInt() != 0;
      return {};
    case Value::Kind::kFloat:
      out = v.AsFloat() != 0;
      return {};
    case Value::Kind::kText: {
      if (v.text().empty()) {
        out = false;
        return {};
      }
      if (auto b = ParseBoolLiteral(v.text())) {
        out = *b;
        return {};
      }
      return NotConvertible(v, "a boolean");
    }
    default:
      return NotConvertible(v, "a boolean");
  }
}

Error Convert(const Value& v, int64_t& out) {
  Result<int64_t> i = ToInt(v);
  if (!i) return i.error();
  out = *i;
  return {};
}

Error Convert(const Value& v, uint32_t& out) {
  Result<int64_t> i = ToInt(v);
  if (!i) return i.error();
  // The comparison is done in 64 bits, so -1 is seen as negative and 4294967296 as too large
  // before the narrowing cast.
  if (*i < 0 || *i > std::numeric_limits<uint32_t>::max()) {
    return Errorf("{} is outside the range of an unsigned 32-bit integer", *i);
  }
  out = static_cast<uint32_t>(*i);
  return {};
}

Error Convert(const Value& v, std::string& out) {
  if (!v.IsNull() && !v.IsScalar()) return NotConvertible(v, "a text");
  out = ScalarText(v);
  return {};
}

Error Convert(const Value& v, Duration& out) {
  switch (v.kind()) {
    case Value::Kind::kNull:
      out = Duration::zero();
      return {};
    case Value::Kind::kInt:
      // A bare number is a raw tick count. Time::Add adds such counts to nanoseconds, so
      // 1000000000 means one second.
      out = Duration(v.AsInt());
      return {};
    case Value::Kind::kFloat:
      if (auto whole = WholeNumber(v.AsFloat())) {
        out = Duration(*whole);
        return {};
      }
      return NotConvertible(v, "a duration");
    case Value::Kind::kText: {
      if (v.text().empty()) {
        out = Duration::zero();
        return {};
      }
      Result<Duration> d = ParseConfigDuration(v.text());
      if (!d) return Errorf("cannot convert \"{}\" to a duration: {}", v.text(), d.error().Text());
      out = *d;
      return {};
    }
    default:
      return NotConvertible(v, "a duration");
  }
}

Error Convert(const Value& v, std::vector<std::string>& out) {
  // Items gather in a local list, so an error at a nested item leaves out untouched.
  std::vector<std::string> items;
  switch (v.kind()) {
    case Value::Kind::kNull:
      break;
    case Value::Kind::kList:
      for (const Value& item : v.items()) {
        if (!item.IsNull() && !item.IsScalar()) return Errorf("expected a list of texts, got a nested {}",
                                                              item.IsMap() ? "map" : "list");
        // Items of a real list are taken whole: "a,b" stays one item.
        items.push_back(ScalarText(item));
      }
      break;
    case Value::Kind::kText: {
      std::string_view rest = v.text();
      // Splits at commas without trimming spaces.
      while (!rest.empty()) {
        size_t comma = rest.find(',');
        items.emplace_back(rest.substr(0, comma));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
        // A comma at the end stands for one more, empty item, which the loop condition would
        // otherwise skip: "a,b," gives "a", "b" and "".
        if (rest.empty()) items.emplace_back();
      }
      break;
    }
    case Value::Kind::kMap:
      return NotConvertible(v, "a list");
    default:
      // A single number or boolean becomes a list of one.
      items.push_back(v.text());
      break;
  }
  out = std::move(items);
  return {};
}

// Null clears the setting, which keeps "not given" distinct from an empty map.
Error Convert(const Value& v, std::optional<Value>& out) {
  if (v.IsNull()) {
    out.reset();
    return {};
  }
  if (!v.IsMap()) return NotConvertible(v, "a map");
  out = v;
  return {};
}

Value ToValue(bool b) { return Value::Bool(b); }
Value ToValue(int64_t i) { return Value::Int(i); }
// Each 32-bit unsigned value fits in int64, so nothing is lost.
Value ToValue(uint32_t u) { return Value::Int(static_cast<int64_t>(u)); }
Value ToValue(const std::string& s) { return Value::Text(s); }
Value ToValue(Duration d) { return Value::Text(FormatDuration(d)); }

// Writes a list rather than comma-joined text, so items that contain commas come back unchanged
// through Convert.
Value ToValue(const std::vector<std::string>& list) {
  Value::List items;
  items.reserve(list.size());
  for (const std::string& s : list) items.push_back(Value::Text(s));
  return Value::MakeList(std::move(items));
}

}  // namespace platform::config
