#pragma once
// One reading of the configuration: the defaults, the file that was read, the values of
// the flags that were given, and the environment, merged on lookup.
//
// Precedence, highest first: a bound flag that was given, the environment variable, the
// file, the default. The environment variable of a key is the prefix, an underscore and
// the key in upper case with its dots kept (prefix ORVEXREST, key server.api.port:
// ORVEXREST_SERVER.API.PORT); an empty variable counts as unset. The environment is only
// consulted for keys the reader knows: a key with a default, a key present in the file,
// or a key bound to a flag.
//
// Thread-safety: immutable after construction; Get may be called from any thread (it
// reads the environment through the lookup function it was given).
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/config/value.h"

namespace platform::config {

// Reads an environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
// The process environment (getenv).
EnvLookup ProcessEnvironment();

class Settings {
 public:
  struct Layers {
    Value defaults = Value::MakeMap({});  // tree of defaults
    Value file = Value::MakeMap({});      // tree read from the file
    std::string filePath;                 // the file read; empty when none
    // Every bound key, with the flag's value when it was given.
    std::map<std::string, std::optional<std::string>> flags;
    std::string envPrefix;
    EnvLookup env;
  };

  explicit Settings(Layers layers) : l_(std::move(layers)) {}

  // The effective value of a key, matched without regard to case; nullopt when nothing
  // sets it. A key that holds a map in the file or the defaults gives a map of the
  // effective values of its entries (nullopt when it has none).
  std::optional<Value> Get(std::string_view key) const;

  // The part of key ("server.api" of "server.api.port") at which the file holds a value
  // that is not a map (and not null), so that key cannot be reached; nullopt when none.
  std::optional<std::string> BlockedAt(std::string_view key) const;

  // The configuration file that was read; empty when none was found.
  const std::string& FilePath() const noexcept { return l_.filePath; }

 private:
  std::optional<Value> GetLower(const std::string& key) const;
  std::optional<std::string> FromEnvironment(const std::string& key) const;
  Value::Map MergedMap(const std::string& key) const;

  Layers l_;
};

}  // namespace platform::config
