/*
 * Resolves a key at lookup time by asking the layers in turn: given flag, environment, file,
 * default. GetLower does this for one lower-case key; when the key holds a map it hands over to
 * MergedMap, which gathers the entry names and calls GetLower again for each. The recursion
 * follows the trees downwards, so overrides apply at any depth of a map.
 */
#include "platform/config/settings.h"

#include <cstdlib>
#include <set>

#include "platform/base/strings.h"

namespace platform::config {

namespace {

// Treats null like a missing value, so that "port:" with nothing after it in the file lets the
// default through.
const Value* NonNull(const Value* v) { return v != nullptr && !v->IsNull() ? v : nullptr; }

// A key the environment may override: one that names a value other than a map.
bool IsLeaf(const Value* v) { return v != nullptr && !v->IsMap(); }

void AddChildren(const Value* v, std::set<std::string>& names) {
  if (v == nullptr || !v->IsMap()) return;
  for (const auto& [name, child] : v->entries()) names.insert(name);
}

}  // namespace

EnvLookup ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): read-only use
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

std::optional<Value> Settings::Get(std::string_view key) const { return GetLower(ToLowerASCII(key)); }

std::optional<Value> Settings::GetLower(const std::string& key) const {
  auto flag = l_.flags.find(key);
  // A flag given as empty text still wins here, unlike an empty environment variable.
  if (flag != l_.flags.end() && flag->second) return Value::Text(*flag->second);

  const Value* inFile = l_.file.Find(key);
  const Value* inDefaults = l_.defaults.Find(key);
  // A null in the file or defaults counts as a leaf, so a key written without a value can still
  // come from the environment. The flag test holds for any bound key, given or not.
  if (IsLeaf(inFile) || IsLeaf(inDefaults) || flag != l_.flags.end()) {
    if (auto env = FromEnvironment(key)) return Value::Text(std::move(*env));
  }

  const Value* found = NonNull(inFile);
  if (found == nullptr) found = NonNull(inDefaults);
  if (found == nullptr) return std::nullopt;
  // A scalar or list replaces the lower layer whole; only maps are combined entry by entry.
  if (!found->IsMap()) return *found;
  Value::Map merged = MergedMap(key);
  if (merged.empty()) return std::nullopt;
  return Value::MakeMap(std::move(merged));
}

std::optional<std::string> Settings::BlockedAt(std::string_view key) const {
  std::string lower = ToLowerASCII(key);
  // Tests the prefixes from the shortest up, and not the key itself: "server.api.port" checks
  // "server", then "server.api".
  for (size_t dot = lower.find('.'); dot != std::string::npos; dot = lower.find('.', dot + 1)) {
    std::string prefix = lower.substr(0, dot);
    const Value* v = l_.file.Find(prefix);
    // When a prefix is missing, nothing longer can exist in the file, so nothing blocks the key.
    if (v == nullptr) return std::nullopt;
    if (!v->IsNull() && !v->IsMap()) return prefix;
  }
  return std::nullopt;
}

std::optional<std::string> Settings::FromEnvironment(const std::string& key) const {
  if (!l_.env) return std::nullopt;
  std::string name = l_.envPrefix.empty() ? ToUpperASCII(key) : l_.envPrefix + "_" + ToUpperASCII(key);
  std::optional<std::string> v = l_.env(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

Value::Map Settings::MergedMap(const std::string& key) const {
  std::set<std::string> names;
  AddChildren(l_.file.Find(key), names);
  AddChildren(l_.defaults.Find(key), names);
  const std::string prefix = key + ".";
  // Bound keys add names that neither tree may hold: for key "server", a binding of "server.port"
  // adds "port", whose value can then come from the flag or the environment.
  for (const auto& [bound, value] : l_.flags) {
    if (HasPrefix(bound, prefix)) {
      std::string_view rest = std::string_view(bound).substr(prefix.size());
      names.insert(std::string(rest.substr(0, rest.find('.'))));
    }
  }
  Value::Map merged;
  for (const std::string& name : names) {
    // Names without an effective value, such as a null with no default, are left out of the map.
    if (auto v = GetLower(prefix + name)) merged.emplace(name, std::move(*v));
  }
  return merged;
}

}  // namespace platform::config
