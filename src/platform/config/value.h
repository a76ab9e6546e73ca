#pragma once
// A configuration value as read from a file, the environment or a flag: a scalar, a list
// or a map. Scalars keep the text they were written with; a scalar read from YAML without
// quotes also carries its resolved kind (null, bool, integer, float), while every value
// from the environment or a flag is plain text. Map keys are lower-case and kept in
// ascending order.
//
// Thread-safety: a Value is a plain value; concurrent reads are safe.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::config {

class Value {
 public:
  enum class Kind { kNull, kText, kBool, kInt, kFloat, kList, kMap };
  using List = std::vector<Value>;
  using Map = std::map<std::string, Value>;

  Value() = default;  // null
  static Value Text(std::string text);
  static Value Bool(bool b);
  static Value Int(int64_t i);
  // A resolved number or boolean with the text it was written as ("0x1F", "True").
  static Value Bool(bool b, std::string text);
  static Value Int(int64_t i, std::string text);
  static Value Float(double f, std::string text);
  static Value MakeList(List items);
  static Value MakeMap(Map entries);

  Kind kind() const noexcept { return kind_; }
  bool IsNull() const noexcept { return kind_ == Kind::kNull; }
  bool IsMap() const noexcept { return kind_ == Kind::kMap; }
  bool IsList() const noexcept { return kind_ == Kind::kList; }
  bool IsScalar() const noexcept { return !IsNull() && !IsMap() && !IsList(); }

  // Scalars: the text as written (empty for null). Undefined for lists and maps.
  const std::string& text() const noexcept { return text_; }
  bool AsBool() const noexcept { return b_; }       // kBool only
  int64_t AsInt() const noexcept { return i_; }     // kInt only
  double AsFloat() const noexcept { return f_; }    // kFloat only
  const List& items() const noexcept { return list_; }  // kList only
  const Map& entries() const noexcept { return map_; }  // kMap only
  Map& entries() noexcept { return map_; }              // kMap only

  // The entry at a dotted path of map keys ("server.api.port"), or nullptr.
  const Value* Find(std::string_view path) const;

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Kind kind_ = Kind::kNull;
  std::string text_;
  bool b_ = false;
  int64_t i_ = 0;
  double f_ = 0;
  List list_;
  Map map_;
};

}  // namespace platform::config
