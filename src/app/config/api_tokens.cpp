/*
 * Turns configuration values into API token entries and back. Convert accepts null, a list or a
 * text holding YAML, and the tokens file goes through the same function, so both sources obey the
 * same rules. Errors gain a prefix at each level on the way out, which leads the reader to the
 * exact entry and key.
 */
#include "app/config/api_tokens.h"

#include <fstream>
#include <sstream>
#include <string>

#include "platform/config/convert.h"
#include "platform/config/yaml_document.h"

namespace app::config {

namespace {

using platform::config::Value;

// May leave out half filled on an error; the caller discards it then.
platform::Error convertEntry(const Value& v, APITokenConfig& out) {
  if (!v.IsMap()) return platform::Error::New("expected a mapping with name, sha256, role and tenants");
  for (const auto& [key, value] : v.entries()) {
    platform::Error err;
    if (key == "name") {
      err = platform::config::Convert(value, out.Name);
    } else if (key == "sha256") {
      err = platform::config::Convert(value, out.Sha256);
    } else if (key == "role") {
      err = platform::config::Convert(value, out.Role);
    } else if (key == "tenants") {
      err = platform::config::Convert(value, out.Tenants);
    } else {
      return platform::Errorf("unknown key \"{}\" (name, sha256, role, tenants)", key);
    }
    // With the caller's prefix, a bad role in the second entry reads "entry 2: role: ...".
    if (err) return platform::Errorf("{}: {}", key, err);
  }
  return {};
}

}  // namespace

platform::Error Convert(const Value& v, std::vector<APITokenConfig>& out) {
  if (v.IsNull()) {
    out.clear();
    return {};
  }
  if (v.IsScalar()) {
    platform::Result<Value> parsed = platform::config::ParseYamlValue(v.text());
    if (!parsed) return platform::Errorf("not a YAML list of tokens: {}", parsed.error());
    // Refused here because a text that parses to another text would otherwise be parsed again by
    // the call below; this way the recursion goes one level deep at most.
    if (parsed->IsScalar()) return platform::Error::New("expected a list of tokens");
    return Convert(*parsed, out);
  }
  if (!v.IsList()) return platform::Error::New("expected a list of tokens");
  // Built aside and moved over only when every entry has converted, so a failed list leaves out
  // unchanged.
  std::vector<APITokenConfig> tokens(v.items().size());
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (platform::Error err = convertEntry(v.items()[i], tokens[i])) return platform::Errorf("entry {}: {}", i + 1, err);
  }
  out = std::move(tokens);
  return {};
}

// Writes the same four keys that convertEntry accepts, so that Convert can read the result back.
Value ToValue(const std::vector<APITokenConfig>& tokens) {
  Value::List items;
  for (const APITokenConfig& t : tokens) {
    items.push_back(Value::MakeMap({
        {"name", Value::Text(t.Name)},
        {"role", Value::Text(t.Role)},
        {"sha256", Value::Text(t.Sha256)},
        {"tenants", platform::config::ToValue(t.Tenants)},
    }));
  }
  return Value::MakeList(std::move(items));
}

platform::Result<std::vector<APITokenConfig>> ReadTokensFile(std::string_view path) {
  std::ifstream in{std::string(path)};
  if (!in) return platform::Errorf("open {}: cannot read the file", path);
  std::ostringstream text;
  // For an empty file this sets the fail bit on text, which does not matter because only str() is
  // read afterwards.
  text << in.rdbuf();
  platform::Result<Value> doc = platform::config::ParseYamlDocument(text.str());
  if (!doc) return platform::Errorf("{}: {}", path, doc.error());
  std::vector<APITokenConfig> tokens;
  // An empty document has no entries, so the loop is skipped and the list stays empty. A foreign
  // key fails the whole file, even after tokens has been read.
  for (const auto& [key, value] : doc->entries()) {
    if (key != "tokens") return platform::Errorf("{}: unknown key \"{}\" (the file holds a \"tokens\" list)", path, key);
    if (platform::Error err = Convert(value, tokens)) return platform::Errorf("{}: tokens: {}", path, err);
  }
  return tokens;
}

}  // namespace app::config
