/*
 * Checks how LoadConfig builds a Config from four sources, where a flag that was given beats an
 * environment variable, which beats the file, which beats the default. Each test prepares files,
 * variables or flags through the ConfigEnvTest fixture and loads again after each change, so a
 * later load must see the current state of all sources. Failures fall into two groups told apart
 * by their prefix: the file can't be read or parsed, or a value can't be converted to its field's
 * type.
 */
#include "app/config/load_config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "app/config/config_fields.h"
#include "config_env.h"
#include "support/files.h"

namespace app::config {
namespace {

using namespace std::chrono_literals;

// A failed load is recorded as a test failure and the defaults are returned, so the caller's
// remaining checks still run. ASSERT_TRUE can't be used here because it needs a function returning
// void.
Config MustLoad(std::string_view path = {}) {
  platform::Result<Config> cfg = LoadConfig(path);
  EXPECT_TRUE(cfg.ok()) << cfg.error().Text();
  return cfg.ok() ? *cfg : Config{};
}

TEST_F(ConfigEnvTest, NoFileAnywhereGivesTheDefaults) {
  Config cfg = MustLoad();
  // This comparison alone would still pass if a default were changed in Config itself, so the
  // literals below pin the actual values.
  EXPECT_EQ(cfg, Config{});
  EXPECT_EQ(cfg.Server.API.Port, 8082);
  EXPECT_EQ(cfg.Server.Orvex.Port, 8081);
  EXPECT_EQ(cfg.Server.API.Host, "");
  EXPECT_EQ(cfg.Server.Orvex.Host, "");
  EXPECT_EQ(cfg.Server.API.Cors.Origins, std::vector<std::string>{"*"});
  EXPECT_EQ(cfg.Server.API.MaxBodyBytes, 1048576);
  EXPECT_EQ(cfg.Server.Orvex.ReadTimeout, 30s);
  EXPECT_EQ(cfg.Server.Orvex.Intervals.TransTimes, "00:00;14:05");
  EXPECT_EQ(cfg.Server.Orvex.MaxQueuedCommands, 10'000);
  EXPECT_EQ(cfg.Server.Orvex.CommandStatusRetention, 24h);
  EXPECT_EQ(cfg.Logging.Level, "info");
  EXPECT_EQ(cfg.Logging.Outputs, std::vector<std::string>{"console"});
  EXPECT_FALSE(cfg.Logging.File.Enabled);
  EXPECT_EQ(cfg.Logging.File.FileMode, 0644u);
  EXPECT_FALSE(cfg.Integration.Enabled);
  EXPECT_FALSE(cfg.Integration.Custom.has_value());
  EXPECT_EQ(cfg.Protocol.TransFlag,
            "TransData\tAttLog\tOpLog\tAttPhoto\tEnrollUser\tChgUser\tEnrollFP\tChgFP\tFPImag\tFACE\tUserPic\tWORKCODE");
}

TEST_F(ConfigEnvTest, FileValuesAreConvertedToTheFieldTypes) {
  // The same file twice but for the integration section: first with a value no boolean
  // reads as, then valid.
  const std::string converted = R"(
server:
  api:
    port: "8090"
    host: 127.0.0.1
    cors:
      origins: https://a.example,https://b.example
    max_body_bytes: "2048"
  orvex:
    enable_tls: "true"
    readtimeout: 45s
    writetimeout: 1500
    timezone: -3
    max_queued_commands: 50
    command_status_retention: 90m
logging:
  outputs: [console, file]
  file:
    file_mode: 0600
    max_size_mb: 100
)";
  // The comparison below is with the whole message, so the quoted numbers, the quoted boolean and
  // the comma list elsewhere in the file must not add a complaint of their own.
  Write("work/config.yaml", converted + "integration:\n  enabled: yes_please_no\n");
  platform::Result<Config> bad = LoadConfig("");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(),
            "unable to unmarshal config: integration.enabled: cannot convert \"yes_please_no\" to a boolean");

  Write("work/config.yaml", converted + R"(integration:
  enabled: true
  schedule:
    users: "0 */5 * * * *"
)");
  Config cfg = MustLoad();
  EXPECT_EQ(cfg.Server.API.Port, 8090);
  EXPECT_EQ(cfg.Server.API.Host, "127.0.0.1");
  // The file gives one plain string here, which is split at the comma into two entries.
  // Logging.Outputs below arrives as a real YAML list, and both forms fill a list field.
  EXPECT_EQ(cfg.Server.API.Cors.Origins, (std::vector<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_EQ(cfg.Server.API.MaxBodyBytes, 2048);
  EXPECT_TRUE(cfg.Server.Orvex.EnableTLS);
  EXPECT_EQ(cfg.Server.Orvex.ReadTimeout, 45s);
  // A duration without a unit counts as nanoseconds, so 1500 becomes 1500ns, while 45s and 90m
  // carry their own unit.
  EXPECT_EQ(cfg.Server.Orvex.WriteTimeout, 1500ns);
  EXPECT_EQ(cfg.Server.Orvex.TimeZone, -3);
  EXPECT_EQ(cfg.Server.Orvex.MaxQueuedCommands, 50);
  EXPECT_EQ(cfg.Server.Orvex.CommandStatusRetention, 90min);
  EXPECT_EQ(cfg.Logging.Outputs, (std::vector<std::string>{"console", "file"}));
  // The unquoted 0600 in the file is read as octal, giving 384 in decimal, the same as the octal
  // literal here.
  EXPECT_EQ(cfg.Logging.File.FileMode, 0600u);
  EXPECT_EQ(cfg.Logging.File.MaxSize, 100);
  EXPECT_TRUE(cfg.Integration.Enabled);
  EXPECT_EQ(cfg.Integration.Schedule.Users, "0 */5 * * * *");
  EXPECT_EQ(cfg.Server.Orvex.Port, 8081) << "keys the file leaves out keep their defaults";
}

TEST_F(ConfigEnvTest, KeysInTheFileMatchWithoutRegardToCase) {
  Write("work/config.yml", "SERVER:\n  Api:\n    PORT: 9001\nLogging:\n  Level: Debug\n");
  Config cfg = MustLoad();
  EXPECT_EQ(cfg.Server.API.Port, 9001);
  EXPECT_EQ(cfg.Logging.Level, "Debug") << "values keep their case";
}

// Files are added from the weakest place to the stronger one and none is removed. The home file
// still says 3 when the config directory answers 2, which proves the order and not just that each
// place is searched.
TEST_F(ConfigEnvTest, SearchOrderIsWorkingDirectoryThenConfigDirectoryThenHome) {
  Write("home/.orvex/config.yaml", "server:\n  api:\n    port: 3\n");
  EXPECT_EQ(MustLoad().Server.API.Port, 3);
  Write("work/config/config.yml", "server:\n  api:\n    port: 2\n");
  EXPECT_EQ(MustLoad().Server.API.Port, 2);
}

TEST_F(ConfigEnvTest, WorkingDirectoryFileWinsAndIsReadAsYamlWithoutExtension) {
  // Stays in place throughout: if either working directory file were passed over, the port would
  // come out as 3.
  Write("home/.orvex/config.yaml", "server:\n  api:\n    port: 3\n");
  Write("work/config.json", R"({"server": {"api": {"port": 1}}})");
  EXPECT_EQ(MustLoad().Server.API.Port, 1);
  // Leaves the file without extension as the only candidate in the working directory, so port 4
  // can only come from reading that one as YAML.
  std::filesystem::remove(Cwd() / "config.json");
  Write("work/config", "server:\n  api:\n    port: 4\n");
  EXPECT_EQ(MustLoad().Server.API.Port, 4);
}

TEST_F(ConfigEnvTest, ReadingErrors) {
  Write("work/broken.yaml", "server:\n  api: [\n");
  // The first path is never created and the second file has an unclosed bracket. A path given
  // explicitly must exist: a missing one is an error, whereas an empty path with no file found
  // yields the defaults.
  const std::pair<std::string, std::string> cases[] = {
      {(Cwd() / "nope.yaml").string(), "error reading config file: open " + (Cwd() / "nope.yaml").string()},
      {(Cwd() / "broken.yaml").string(), "error reading config file: while parsing config: "},
  };
  for (const auto& [path, wantPrefix] : cases) {
    platform::Result<Config> cfg = LoadConfig(path);
    ASSERT_FALSE(cfg.ok()) << path;
    EXPECT_TRUE(cfg.error().Text().starts_with(wantPrefix)) << cfg.error().Text();
  }
}

TEST_F(ConfigEnvTest, UnconvertibleValuesAreUnmarshalErrors) {
  // Each case is loaded alone, since all are written to the same file. Errors name the full dotted
  // key. Where a plain value stands in place of a section, as in "api: 5", the message names the
  // section and a key expected under it.
  const std::pair<std::string, std::string> cases[] = {
      {"server:\n  api:\n    port: abc\n", "server.api.port: cannot convert \"abc\""},
      {"server:\n  orvex:\n    readtimeout: soon\n", "server.orvex.readtimeout: cannot convert \"soon\" to a duration"},
      {"logging:\n  outputs:\n    a: 1\n", "logging.outputs: expected a list, got a map"},
      {"logging:\n  file:\n    file_mode: -1\n", "logging.file.file_mode: -1 is outside"},
      {"integration:\n  custom: text\n", "integration.custom: cannot convert \"text\" to a map"},
      {"server:\n  api: 5\n", "server.api: expected a map holding server.api.port"},
  };
  for (const auto& [yaml, want] : cases) {
    std::filesystem::path file = Write("work/case.yaml", yaml);
    platform::Result<Config> cfg = LoadConfig(file.string());
    ASSERT_FALSE(cfg.ok()) << yaml;
    EXPECT_TRUE(cfg.error().Text().starts_with("unable to unmarshal config: " + want)) << cfg.error().Text();
  }
}

TEST_F(ConfigEnvTest, EnvironmentOverridesFileAndGivenFlagOverridesEnvironment) {
  Write("work/config.yaml", "server:\n  api:\n    port: 8500\n");
  // The flag is bound but has no value yet, so the file's 8500 must still come through in the
  // first load.
  auto apiPort = BindFlag("api-port", "server.api.port");
  EXPECT_EQ(MustLoad().Server.API.Port, 8500);

  // The variable name is the prefix ORVEXREST_ plus the key in upper case with its dots kept, so
  // server.api.port is looked up as ORVEXREST_SERVER.API.PORT.
  SetEnv("ORVEXREST_SERVER.API.PORT", "9000");
  SetEnv("ORVEXREST_LOGGING.OUTPUTS", "console,file");
  SetEnv("ORVEXREST_SERVER.ORVEX.READTIMEOUT", "1m");
  Config fromEnv = MustLoad();
  EXPECT_EQ(fromEnv.Server.API.Port, 9000);
  EXPECT_EQ(fromEnv.Logging.Outputs, (std::vector<std::string>{"console", "file"}));
  EXPECT_EQ(fromEnv.Server.Orvex.ReadTimeout, 1min);

  apiPort->Set("9100");
  EXPECT_EQ(MustLoad().Server.API.Port, 9100);

  // Only the winning source is converted. With the flag at 9100 the unreadable variable does no
  // harm.
  SetEnv("ORVEXREST_SERVER.API.PORT", "ninety");
  EXPECT_EQ(MustLoad().Server.API.Port, 9100) << "an overridden variable is not even converted";
  // Now the winning value itself is unreadable. The load fails instead of falling back to the 8500
  // in the file.
  apiPort->Set("x");
  platform::Result<Config> bad = LoadConfig("");
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().Text().starts_with("unable to unmarshal config: server.api.port: ")) << bad.error().Text();
}

TEST_F(ConfigEnvTest, EveryBoundFlagOverridesItsKeyOnlyWhenGiven) {
  std::map<std::string, std::shared_ptr<platform::config::Flag>> flags;
  // The flags are kept by name so they can be set later. A name used below that is missing from
  // kBoundFlags would make the map return a null pointer, and calling Set on it would crash the
  // test.
  for (const auto& [name, key] : kBoundFlags) flags[name] = BindFlag(name, key);
  EXPECT_EQ(MustLoad(), Config{}) << "flags not given change nothing";

  flags["loglevel"]->Set("debug");
  flags["api-port"]->Set("9000");
  flags["orvex-port"]->Set("9001");
  flags["timezone"]->Set("7");
  flags["commkey"]->Set("s3cret");
  Config cfg = MustLoad();
  EXPECT_EQ(cfg.Logging.Level, "debug");
  EXPECT_EQ(cfg.Server.API.Port, 9000);
  EXPECT_EQ(cfg.Server.Orvex.Port, 9001);
  EXPECT_EQ(cfg.Server.Orvex.TimeZone, 7);
  EXPECT_EQ(cfg.Server.Orvex.CommKey, "s3cret");
}

TEST_F(ConfigEnvTest, EnvironmentAloneCannotSetKeysWithoutDefault) {
  SetEnv("ORVEXREST_INTEGRATION.ENABLED", "true");
  SetEnv("ORVEXREST_INTEGRATION.TYPE", "brisca_v1");
  // Both variables are ignored while nothing else mentions their keys: neither has a default and
  // there is no file.
  Config none = MustLoad();
  EXPECT_FALSE(none.Integration.Enabled);
  EXPECT_EQ(none.Integration.Type, "");

  // Naming the key in the file is enough for its variable to count, so false in the file becomes
  // true. The type key is still in neither place and stays empty.
  Write("work/config.yaml", "integration:\n  enabled: false\n");
  Config inFile = MustLoad();
  EXPECT_TRUE(inFile.Integration.Enabled) << "the key is in the file now";
  EXPECT_EQ(inFile.Integration.Type, "");
}

TEST_F(ConfigEnvTest, StorageIsMemoryOnlyByDefaultAndItsSyncLevelIsChecked) {
  EXPECT_EQ(MustLoad().Storage.Path, "") << "memory only";
  EXPECT_EQ(MustLoad().Storage.Sync, "normal");

  SetEnv("ORVEXREST_STORAGE.PATH", "/var/lib/orvex/orvex.db");
  SetEnv("ORVEXREST_STORAGE.SYNC", "full");
  Config fromEnv = MustLoad();
  EXPECT_EQ(fromEnv.Storage.Path, "/var/lib/orvex/orvex.db");
  EXPECT_EQ(fromEnv.Storage.Sync, "full");

  // The returned pointer is dropped at once, yet the flag must still take effect in the next load,
  // so the binding can't depend on the caller holding it.
  BindFlag("storage-path", "storage.path")->Set("./data/orvex.db");
  EXPECT_EQ(MustLoad().Storage.Path, "./data/orvex.db");

  // Sync levels are compared with regard to case: "full" was accepted above and "Full" is an
  // error.
  SetEnv("ORVEXREST_STORAGE.SYNC", "Full");
  platform::Result<Config> bad = LoadConfig("");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "unable to unmarshal config: storage.sync: unknown sync level \"Full\" (normal or full)");
}

TEST_F(ConfigEnvTest, ExampleFileListsEveryKeyWithItsDefault) {
  const std::string example = std::string(ORVEX_SOURCE_DIR) + "/config.example.yaml";
  // Catches an example value that differs from the default. A key left out of the example would
  // pass here too, because it falls back to its default, so the text is searched as well.
  EXPECT_EQ(MustLoad(example), Config{});

  const std::string text = test_support::ReadFile(example);
  // Only gives the visitor fields to walk over; its values are not looked at.
  Config dummy;
  VisitConfigFields(dummy, [&](std::string_view key, auto&, auto) {
    // Takes the part after the last dot, so server.api.port becomes port. For a key without a dot,
    // rfind returns npos, adding 1 wraps to 0, and the whole key is kept.
    std::string leaf(key.substr(key.rfind('.') + 1));
    EXPECT_NE(text.find(leaf + ":"), std::string::npos) << key << " is not in the example";
  });
}

}  // namespace
}  // namespace app::config
