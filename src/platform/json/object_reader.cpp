/*
 * Fills bound fields from parsed JSON. ReadBody parses the text and hands the value to Read, which
 * looks up each member's key with Find and passes matches to Assign, where a visitor picks the
 * conversion from the type of the bound pointer. Errors travel back as return values, and the
 * first one stops the walk.
 */
#include "platform/json/object_reader.h"

#include <exception>

#include "platform/json/float_format.h"
#include "platform/json/parse.h"

namespace platform::json {
namespace {

namespace bj = boost::json;

// Borrows the characters, so the result is valid only while the JSON string lives unchanged.
std::string_view View(bj::string_view s) { return {s.data(), s.size()}; }

// Bytes outside A-Z must match exactly, and lengths are compared first.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// How a JSON value is named in messages: its kind, and for numbers the number itself.
std::string Describe(const bj::value& v) {
  // Only numbers show their value; the content of a string, array or object stays out of the
  // message.
  switch (v.kind()) {
    case bj::kind::null: return "null";
    case bj::kind::bool_: return "bool";
    case bj::kind::string: return "string";
    case bj::kind::array: return "array";
    case bj::kind::object: return "object";
    case bj::kind::int64: return "number " + std::to_string(v.get_int64());
    case bj::kind::uint64: return "number " + std::to_string(v.get_uint64());
    case bj::kind::double_: {
      std::string s = "number ";
      AppendFloat(s, v.get_double());
      return s;
    }
  }
  return "value";
}

// A text element of a list or map: a string, or null for empty text. False for any other
// kind of value.
bool ElementText(const bj::value& e, std::string& out) {
  if (e.is_null()) {
    out.clear();
    return true;
  }
  if (!e.is_string()) return false;
  out.assign(View(e.get_string()));
  return true;
}

}  // namespace

const ObjectReader::Field* ObjectReader::Find(std::string_view key) const {
  // The exact pass covers every field before folding starts. With "ID" and "id" bound in that
  // order, key "id" finds the second field, while "Id" matches neither exactly and takes the
  // first.
  for (const Field& f : fields_) {
    if (f.name == key) return &f;
  }
  for (const Field& f : fields_) {
    if (EqualFold(f.name, key)) return &f;
  }
  return nullptr;
}

// Names the field as it was bound, not as the key was spelled: 1.5 for User's group gives "cannot
// unmarshal number 1.5 into field User.group of type integer".
Error ObjectReader::TypeError(const bj::value& v, std::string_view field, std::string_view type) const {
  return Errorf("json: cannot unmarshal {} into field {}.{} of type {}", Describe(v), record_, field, type);
}

Error ObjectReader::Assign(const Field& field, const bj::value& v) const {
  // Comes before the visitor, so null also leaves a field that takes any JSON value untouched.
  if (v.is_null()) return Error();
  struct Visitor {
    const ObjectReader& self;
    const Field& field;
    const bj::value& v;

    Error operator()(std::string* t) const {
      if (!v.is_string()) return self.TypeError(v, field.name, "text");
      t->assign(View(v.get_string()));
      return Error();
    }
    Error operator()(int64_t* t) const {
      // The parser stores 1.0 as a double and 9223372036854775808 as a uint64, so both are refused
      // here rather than rounded or wrapped.
      if (!v.is_int64()) return self.TypeError(v, field.name, "integer");
      *t = v.get_int64();
      return Error();
    }
    Error operator()(bool* t) const {
      if (!v.is_bool()) return self.TypeError(v, field.name, "boolean");
      *t = v.get_bool();
      return Error();
    }
    Error operator()(std::vector<std::string>* t) const {
      const bj::array* a = v.if_array();
      if (a == nullptr) return self.TypeError(v, field.name, "list of texts");
      // Built aside and moved in at the end, so a bad element leaves the target's old list whole.
      std::vector<std::string> out;
      out.reserve(a->size());
      for (const bj::value& e : *a) {
        if (!ElementText(e, out.emplace_back())) return self.TypeError(e, field.name, "text");
      }
      *t = std::move(out);
      return Error();
    }
    Error operator()(std::map<std::string, std::string>* t) const {
      const bj::object* o = v.if_object();
      if (o == nullptr) return self.TypeError(v, field.name, "map of texts");
      // Entries go straight into the target, so those before a bad element stay. An existing key
      // is overwritten.
      for (const auto& kv : *o) {
        std::string text;
        if (!ElementText(kv.value(), text)) return self.TypeError(kv.value(), field.name, "text");
        (*t)[std::string(View(kv.key()))] = std::move(text);
      }
      return Error();
    }
    Error operator()(bj::value* t) const {
      *t = v;
      return Error();
    }
  };
  return std::visit(Visitor{*this, field, v}, field.target);
}

Error ObjectReader::Read(const bj::value& value) const {
  if (value.is_null()) return Error();
  const bj::object* obj = value.if_object();
  if (obj == nullptr) {
    return Errorf("json: cannot unmarshal {} into a value of type {}", Describe(value), record_);
  }
  try {
    for (const auto& kv : *obj) {
      // Two spellings can reach one field: for "name" then "NAME", with only "name" bound, the
      // later member visited wins.
      const Field* f = Find(View(kv.key()));
      if (f == nullptr) continue;
      if (Error err = Assign(*f, kv.value())) return err;
    }
  } catch (const std::exception& e) {
    return Errorf("json: reading {}: {}", record_, e.what());
  }
  return Error();
}

Error ObjectReader::ReadBody(std::string_view body) const {
  Result<bj::value> parsed = ParseFirstValue(body);
  if (!parsed) return parsed.error();
  return Read(*parsed);
}

}  // namespace platform::json
