/*
 * Builds values of each kind and walks maps by dotted path. The factories set the kind and the one
 * member that belongs to it, and leave the others at their initial values, which the defaulted
 * equality relies on.
 */
#include "platform/config/value.h"

#include <utility>

namespace platform::config {

Value Value::Text(std::string text) {
  Value v;
  v.kind_ = Kind::kText;
  v.text_ = std::move(text);
  return v;
}

Value Value::Bool(bool b) { return Bool(b, b ? "true" : "false"); }

Value Value::Bool(bool b, std::string text) {
  Value v;
  v.kind_ = Kind::kBool;
  v.b_ = b;
  v.text_ = std::move(text);
  return v;
}

Value Value::Int(int64_t i) { return Int(i, std::to_string(i)); }

// The text takes part in equality: Int(31, "0x1F") differs from Int(31), whose text is "31".
Value Value::Int(int64_t i, std::string text) {
  Value v;
  v.kind_ = Kind::kInt;
  v.i_ = i;
  v.text_ = std::move(text);
  return v;
}

Value Value::Float(double f, std::string text) {
  Value v;
  v.kind_ = Kind::kFloat;
  v.f_ = f;
  v.text_ = std::move(text);
  return v;
}

Value Value::MakeList(List items) {
  Value v;
  v.kind_ = Kind::kList;
  v.list_ = std::move(items);
  return v;
}

Value Value::MakeMap(Map entries) {
  Value v;
  v.kind_ = Kind::kMap;
  v.map_ = std::move(entries);
  return v;
}

// Matches segments exactly, so callers pass lower-case paths. The pointer leads into this value's
// own tree and lasts only while that tree is unchanged.
const Value* Value::Find(std::string_view path) const {
  const Value* node = this;
  while (true) {
    // Reached with a non-map when the path goes on below a scalar, list or null.
    if (!node->IsMap()) return nullptr;
    size_t dot = path.find('.');
    std::string_view segment = path.substr(0, dot);
    auto it = node->map_.find(std::string(segment));
    if (it == node->map_.end()) return nullptr;
    node = &it->second;
    if (dot == std::string_view::npos) return node;
    path.remove_prefix(dot + 1);
  }
}

}  // namespace platform::config
