#pragma once
// Reading a YAML document into a Value tree for the configuration reader.
// Thread-safety: pure functions.
#include <string_view>

#include "platform/base/result.h"
#include "platform/config/value.h"

namespace platform::config {

// Parses a YAML document whose top level is a mapping (an empty document gives an empty
// map). Every map key, at any depth and also inside lists, is lower-cased; when two keys
// of one map differ only in case, the later one wins. Unquoted scalars are resolved as
// ResolvePlainScalar says; quoted ones (and those tagged !!str) stay text. Errors: a YAML
// syntax error, a key that is not a scalar, a key written twice in one map, a top level
// that is not a mapping.
Result<Value> ParseYamlDocument(std::string_view text);

// Parses one YAML value of any kind (a flow list such as "[{name: a}]", a mapping, a
// scalar), with the same rules for keys and scalars; an empty text gives null.
Result<Value> ParseYamlValue(std::string_view text);

}  // namespace platform::config
