#pragma once
// Fills the fields of a record from a JSON object, the way request bodies are read:
//
//   platform::json::ObjectReader r("User");
//   r.Text("pin", user.PIN).Text("name", user.Name).Int("group", user.Group);
//   platform::Error err = r.ReadBody(body);
//
// Keys are matched to field names without regard to ASCII letter case, an exact match
// winning over a case-folded one; unknown keys are ignored; a JSON null leaves its field
// unchanged; a value of another JSON type than the field's is an error (a number with a
// fraction or exponent, or beyond the 64-bit range, for an integer field too). The first
// error ends the reading; fields read before it keep their new values.
//
// Field types: text, 64-bit integer, boolean, list of texts, map of text to text (null
// elements read as empty text; map entries are added to what the map holds), and any JSON
// value, kept as it is.
//
// Thread-safety: a reader writes into the fields it was given; use it from one thread.
#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/error.h"

namespace platform::json {

class ObjectReader {
 public:
  // recordName names the record in error messages ("User.group").
  explicit ObjectReader(std::string_view recordName) : record_(recordName) {}

  // Binds a field; the target must outlive the reader's use. Names are the JSON names.
  ObjectReader& Text(std::string_view name, std::string& target) { return Bind(name, &target); }
  ObjectReader& Int(std::string_view name, int64_t& target) { return Bind(name, &target); }
  ObjectReader& Bool(std::string_view name, bool& target) { return Bind(name, &target); }
  ObjectReader& Texts(std::string_view name, std::vector<std::string>& target) { return Bind(name, &target); }
  ObjectReader& TextMap(std::string_view name, std::map<std::string, std::string>& target) {
    return Bind(name, &target);
  }
  ObjectReader& Any(std::string_view name, boost::json::value& target) { return Bind(name, &target); }

  // Fills the bound fields from value, which must be an object (or null: nothing changes).
  Error Read(const boost::json::value& value) const;
  // Reads the first JSON value of body (ParseFirstValue) into the bound fields.
  Error ReadBody(std::string_view body) const;

 private:
  using Target = std::variant<std::string*, int64_t*, bool*, std::vector<std::string>*,
                              std::map<std::string, std::string>*, boost::json::value*>;
  struct Field {
    std::string_view name;
    Target target;
  };

  ObjectReader& Bind(std::string_view name, Target target) {
    fields_.push_back(Field{name, target});
    return *this;
  }
  const Field* Find(std::string_view key) const;
  Error Assign(const Field& field, const boost::json::value& v) const;
  Error TypeError(const boost::json::value& v, std::string_view field, std::string_view type) const;

  std::string_view record_;
  std::vector<Field> fields_;
};

}  // namespace platform::json
