/*
 * Parses text with yaml-cpp and copies the node tree into Value objects, so callers see no
 * yaml-cpp types. Load and ConvertRoot form the border where library exceptions become Error
 * results; Convert recurses between them and stops at the first error. The two entry points differ
 * in what they accept at the top level.
 */
#include "platform/config/yaml_document.h"

#include <yaml-cpp/yaml.h>

#include <set>
#include <string>

#include "platform/base/strings.h"
#include "platform/config/scalar.h"

namespace platform::config {

namespace {

// yaml-cpp counts lines from 0, while messages count from 1.
int LineOf(const YAML::Node& node) { return node.Mark().line + 1; }

Result<Value> Convert(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Scalar: {
      const std::string& tag = node.Tag();
      // yaml-cpp tags quoted scalars "!", so "8080" in quotes stays text, whereas a bare 8080 goes
      // on to be resolved as an integer.
      if (tag == "!" || tag == "tag:yaml.org,2002:str") return Value::Text(node.Scalar());
      return ResolvePlainScalar(node.Scalar());
    }
    case YAML::NodeType::Sequence: {
      Value::List items;
      for (const YAML::Node& item : node) {
        Result<Value> v = Convert(item);
        if (!v) return v.error();
        items.push_back(std::move(v).value());
      }
      return Value::MakeList(std::move(items));
    }
    case YAML::NodeType::Map: {
      Value::Map entries;
      // Holds the keys as written, before lower-casing: "Port" twice is an error, but "Port" and
      // "port" both pass.
      std::set<std::string> seen;
      for (const auto& kv : node) {
        if (kv.first.Type() != YAML::NodeType::Scalar) {
          return Errorf("line {}: mapping keys must be scalars", LineOf(kv.first));
        }
        const std::string& key = kv.first.Scalar();
        if (!seen.insert(key).second) {
          return Errorf("line {}: mapping key \"{}\" already defined", LineOf(kv.first), key);
        }
        Result<Value> v = Convert(kv.second);
        if (!v) return v.error();
        // Overwrites on purpose: after lower-casing, "Port" and "port" share one entry, and plain
        // insert would keep the earlier value.
        entries.insert_or_assign(ToLowerASCII(key), std::move(v).value());
      }
      return Value::MakeMap(std::move(entries));
    }
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      break;
  }
  return Value();
}

}  // namespace

namespace {

Result<YAML::Node> Load(std::string_view text) {
  try {
    return YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return Error::New(e.what());
  } catch (const std::exception& e) {
    return Error::New(e.what());
  }
}

// Walking the nodes can throw as well as loading them, so Convert is called through this wrapper.
Result<Value> ConvertRoot(const YAML::Node& root) {
  try {
    return Convert(root);
  } catch (const YAML::Exception& e) {
    return Error::New(e.what());
  }
}

}  // namespace

Result<Value> ParseYamlDocument(std::string_view text) {
  Result<YAML::Node> root = Load(text);
  if (!root) return root.error();
  // An empty document loads as a null node, which the map test below would reject; it has to be
  // caught first.
  if (root->IsNull() || !root->IsDefined()) return Value::MakeMap({});
  if (!root->IsMap()) return Errorf("line {}: the top level must be a mapping of keys", LineOf(*root));
  return ConvertRoot(*root);
}

// Sets no condition on the kind of the top level, so lists and bare scalars are converted as well.
Result<Value> ParseYamlValue(std::string_view text) {
  Result<YAML::Node> root = Load(text);
  if (!root) return root.error();
  if (!root->IsDefined()) return Value();
  return ConvertRoot(*root);
}

}  // namespace platform::config
