/*
 * Collects defaults and flag bindings under a mutex, then packs copies of them with a parsed file
 * tree and the environment lookup into a Settings object. Keys are lower-cased on entry, because
 * the YAML tree's keys are lower-case too and Settings looks up lower-case paths. Nothing is
 * merged here; the layers stay apart so that each lookup can weigh them.
 */
#include "platform/config/reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/strings.h"
#include "platform/config/yaml_document.h"

namespace platform::config {

void Flag::Set(std::string value) {
  std::lock_guard lock(mu_);
  value_ = std::move(value);
}

std::optional<std::string> Flag::Given() const {
  std::lock_guard lock(mu_);
  return value_;
}

namespace {

// Sets value at a dotted path of tree, creating (or replacing with) maps on the way.
void Place(Value& tree, std::string_view path, Value value) {
  Value* node = &tree;
  while (true) {
    // A scalar, list or null already at this point is dropped for an empty map: placing "a.b"
    // after "a" loses the old value of "a".
    if (!node->IsMap()) *node = Value::MakeMap({});
    size_t dot = path.find('.');
    Value& child = node->entries()[std::string(path.substr(0, dot))];
    if (dot == std::string_view::npos) {
      child = std::move(value);
      return;
    }
    node = &child;
    path.remove_prefix(dot + 1);
  }
}

Result<std::string> ReadWholeFile(const std::string& path) {
  std::error_code ec;
  // Asked first because opening a directory as a stream can succeed on some platforms; with ec a
  // failed query gives false instead of throwing, and the open below reports the problem.
  if (std::filesystem::is_directory(path, ec)) return Errorf("read {}: is a directory", path);
  std::ifstream in(path, std::ios::binary);
  if (!in) return Errorf("open {}: {}", path, std::strerror(errno));
  std::ostringstream content;
  // An empty file inserts nothing, which sets failbit on content and not on in, so the result is
  // an empty string.
  content << in.rdbuf();
  if (in.bad()) return Errorf("read {}: {}", path, std::strerror(errno));
  return content.str();
}

}  // namespace

void Reader::SetDefault(std::string_view key, Value value) {
  std::lock_guard lock(mu_);
  Place(defaults_, ToLowerASCII(key), std::move(value));
}

void Reader::BindFlag(std::string_view key, std::shared_ptr<const Flag> flag) {
  std::lock_guard lock(mu_);
  flags_[ToLowerASCII(key)] = std::move(flag);
}

std::string Reader::Search() const {
  std::optional<std::string> home = options_.env ? options_.env("HOME") : std::nullopt;
  for (const std::string& entry : options_.searchDirs) {
    std::string dir = entry;
    if (HasPrefix(entry, "$HOME")) {
      if (!home || home->empty()) continue;
      // Skips the five characters of "$HOME": with HOME=/home/u, "$HOME/.app" becomes
      // "/home/u/.app".
      dir = *home + entry.substr(5);
    }
    std::vector<std::string> names;
    for (const std::string& ext : options_.extensions) names.push_back(options_.fileName + "." + ext);
    names.push_back(options_.fileName);
    for (const std::string& name : names) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
    }
  }
  return {};
}

Result<Settings> Reader::Read(std::string_view path) const {
  Settings::Layers layers;
  layers.filePath = path.empty() ? Search() : std::string(path);
  if (!layers.filePath.empty()) {
    Result<std::string> content = ReadWholeFile(layers.filePath);
    if (!content) return content.error();
    Result<Value> tree = ParseYamlDocument(*content);
    if (!tree) return Errorf("while parsing config: {}", tree.error());
    layers.file = std::move(tree).value();
  }
  layers.envPrefix = options_.envPrefix;
  layers.env = options_.env;

  // Locked only after the file is read and parsed, so slow input does not hold up SetDefault or
  // BindFlag; options_ is const and needs no lock.
  std::lock_guard lock(mu_);
  layers.defaults = defaults_;
  // Flags not given are stored too, as nullopt, because a bound key alone lets Settings consult
  // the environment.
  for (const auto& [key, flag] : flags_) layers.flags.emplace(key, flag->Given());
  return Settings(std::move(layers));
}

}  // namespace platform::config
