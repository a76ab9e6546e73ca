/*
 * Gives each test its own copy of the process state that LoadConfig reads, and puts the old state
 * back. SetUp moves into a directory below dir_ and points HOME at another one; SetEnv remembers
 * what it replaces, and TearDown restores it. Tests must therefore set variables through SetEnv,
 * as a direct setenv would leak into later tests of the same process.
 */
#pragma once
// Test fixture for the process-wide configuration loading: runs each test in a fresh
// working directory with a fresh HOME, and undoes environment variables and flag
// bindings afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/config/load_config.h"
#include "support/temp_dir.h"

namespace app::config {

class ConfigEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"/etc/orvex/config", "/etc/orvex/config.yaml", "/etc/orvex/config.yml",
                            "/etc/orvex/config.json"}) {
      // Files in these system-wide places lie outside the temporary directories, so the fixture
      // cannot hide them and skips instead.
      if (std::filesystem::exists(dir)) GTEST_SKIP() << "this machine has " << dir;
    }
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::create_directories(Cwd());
    std::filesystem::create_directories(Home());
    std::filesystem::current_path(Cwd());
    SetEnv("HOME", Home().string());
  }

  void TearDown() override {
    // Empty when SetUp skipped early, because TearDown still runs then.
    if (!oldCwd_.empty()) std::filesystem::current_path(oldCwd_);
    for (const auto& [name, old] : savedEnv_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    for (const auto& [flag, key] : kBoundFlags) BindFlag(flag, key);  // fresh, not given
  }

  void SetEnv(const std::string& name, const std::string& value) {
    // Only the first call for a name saves the old value. Setting a variable twice would otherwise
    // restore the test's own first value.
    if (!savedEnv_.contains(name)) {
      const char* old = getenv(name.c_str());
      // An empty optional records that the variable did not exist, so TearDown removes it rather
      // than leaving it blank.
      savedEnv_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }

  std::filesystem::path Cwd() const { return dir_.path() / "work"; }
  std::filesystem::path Home() const { return dir_.path() / "home"; }
  std::filesystem::path Write(std::string_view relative, std::string_view content) {
    return dir_.WriteFile(relative, content);
  }

  static constexpr std::pair<const char*, const char*> kBoundFlags[] = {
      {"loglevel", "logging.level"},         {"api-port", "server.api.port"},
      {"orvex-port", "server.orvex.port"},   {"timezone", "server.orvex.timezone"},
      {"commkey", "server.orvex.commkey"},   {"storage-path", "storage.path"},
  };

 private:
  test_support::TempDir dir_;
  std::filesystem::path oldCwd_;
  std::map<std::string, std::optional<std::string>> savedEnv_;
};

}  // namespace app::config
