#pragma once
// The layered configuration reader: defaults < YAML file < environment < given flags.
//
//   Reader reader({.envPrefix = "ORVEXREST", .searchDirs = {".", "./config", "$HOME/.app"}});
//   reader.SetDefault("server.api.port", Value::Int(8082));
//   reader.BindFlag("server.api.port", apiPortFlag);
//   Result<Settings> settings = reader.Read(pathFromCommandLine);
//
// The file: when Read is given a path, exactly that file is read. Otherwise each search
// directory is tried in order, and in each the names "<fileName>.<ext>" for every
// extension in order, then "<fileName>" without extension; the first regular file found
// wins and is parsed as YAML whatever its extension. Finding none is not an error.
// Errors (returned as the cause, for the caller to wrap): the named file cannot be read,
// or the file is not valid YAML with a mapping at its top level ("while parsing config:
// ..."). Keys are matched without regard to case: the reader lower-cases every key.
//
// Thread-safety: all members may be called from any thread; Read sees the defaults and
// bindings made before it.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/config/settings.h"
#include "platform/config/value.h"

namespace platform::config {

// The state of one command-line flag as the reader sees it: its name and, once the command
// line has been parsed, the text it was given. A flag that was never given overrides
// nothing, whatever its default on the command line.
class Flag {
 public:
  explicit Flag(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const noexcept { return name_; }
  // Records that the flag was given on the command line with this value text.
  void Set(std::string value);
  // The value text when the flag was given; nullopt otherwise.
  std::optional<std::string> Given() const;

 private:
  const std::string name_;
  mutable std::mutex mu_;
  std::optional<std::string> value_;  // guarded by mu_
};

struct ReaderOptions {
  std::string envPrefix;
  std::string fileName = "config";
  std::vector<std::string> extensions = {"yaml", "yml", "json"};
  // Searched in order. An entry starting with "$HOME" has it replaced by the HOME
  // variable of `env`; such an entry is skipped when HOME is unset or empty.
  std::vector<std::string> searchDirs;
  EnvLookup env = ProcessEnvironment();
};

class Reader {
 public:
  explicit Reader(ReaderOptions options) : options_(std::move(options)) {}

  // Installs (or replaces) the default of a key. Keys are dotted paths in any case.
  void SetDefault(std::string_view key, Value value);
  // Binds a flag to a key: when the flag was given, its value overrides the key. A later
  // binding of the same key replaces the earlier one.
  void BindFlag(std::string_view key, std::shared_ptr<const Flag> flag);

  // Reads the file again and returns a snapshot of the layers (given flags read now).
  Result<Settings> Read(std::string_view path = {}) const;

 private:
  // The path of the first configuration file in the search directories, or empty.
  std::string Search() const;

  const ReaderOptions options_;
  mutable std::mutex mu_;
  Value defaults_ = Value::MakeMap({});
  std::map<std::string, std::shared_ptr<const Flag>> flags_;
};

}  // namespace platform::config
