/*
 * Follows the custom section of an integration configuration on its way to a provider:
 * ParseCustomConfig turns it into a JSON value and passes that to a decoder given by the caller.
 * The TEST cases build the section in memory and reach three failures in turn: no section, a
 * section JSON can't express, and a decoder that refuses. The ConfigEnvTest cases start from YAML
 * text instead, so the value passes through LoadConfig first and the types and key spelling a
 * provider receives can be checked.
 */
#include "app/config/custom_config.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <limits>

#include "config_env.h"

namespace app::config {
namespace {

using platform::config::Value;

// A provider record and its decoder, standing in for a real provider's settings.
struct ProviderSettings {
  std::string mode;
  int64_t dbPort = 0;
  std::map<std::string, std::string> headers;
};

// Keys that are absent leave their fields in out untouched. Fields are stored as they are read, so
// a failure can leave out partly filled: with a good mode and a bad db_port, mode is already set
// when the error returns.
platform::Error DecodeProviderSettings(const boost::json::value& json, ProviderSettings& out) {
  const boost::json::object* obj = json.if_object();
  if (obj == nullptr) return platform::Error::New("expected an object");
  if (const boost::json::value* mode = obj->if_contains("mode")) {
    if (!mode->is_string()) return platform::Error::New("mode: expected a string");
    out.mode = std::string(mode->get_string());
  }
  if (const boost::json::value* port = obj->if_contains("db_port")) {
    // Only a JSON integer passes. The text "3306" is refused rather than converted, which
    // DecoderErrorIsReturnedUnchanged relies on to provoke an error.
    if (!port->is_int64()) return platform::Error::New("db_port: expected a number");
    out.dbPort = port->get_int64();
  }
  if (const boost::json::value* headers = obj->if_contains("log_push_headers")) {
    for (const auto& kv : headers->as_object()) out.headers[std::string(kv.key())] = std::string(kv.value().as_string());
  }
  return {};
}

TEST(ParseCustomConfig, AbsentSectionIsAnError) {
  IntegrationConfig integration;
  bool called = false;
  platform::Error err = ParseCustomConfig(integration, [&](const boost::json::value&) {
    called = true;
    return platform::Error();
  });
  EXPECT_EQ(err.Text(), "custom configuration (IntegrationConfig.Custom) is nil");
  EXPECT_FALSE(called);
}

TEST(ParseCustomConfig, NonFiniteNumbersCannotBeMarshalled) {
  IntegrationConfig integration;
  // Infinity sits inside a list inside the map, so the failure must come from a nested value. JSON
  // has no notation for it, and the message spells it +Inf, not the .inf given here.
  integration.Custom = Value::MakeMap(
      {{"weights", Value::MakeList({Value::Float(std::numeric_limits<double>::infinity(), ".inf")})}});
  platform::Error err = ParseCustomConfig(integration, [](const boost::json::value&) { return platform::Error(); });
  EXPECT_EQ(err.Text(), "failed to marshal custom configuration from IntegrationConfig.Custom: json: unsupported value: +Inf");
}

TEST(ParseCustomConfig, DecoderErrorIsReturnedUnchanged) {
  IntegrationConfig integration;
  integration.Custom = Value::MakeMap({{"db_port", Value::Text("3306")}});
  // Kept outside the lambda so that the error the decoder made can be compared by Is with the one
  // that comes back; equal text alone would not show that it is the same error.
  platform::Error decodeErr;
  platform::Error err = ParseCustomConfig(integration, [&](const boost::json::value& json) {
    ProviderSettings s;
    decodeErr = DecodeProviderSettings(json, s);
    return decodeErr;
  });
  EXPECT_EQ(err.Text(), "db_port: expected a number");
  EXPECT_TRUE(err.Is(decodeErr));
}

TEST_F(ConfigEnvTest, CustomSectionReachesTheProviderWithTypesKeptAndKeysLowerCased) {
  Write("work/config.yaml", R"(
integration:
  custom:
    Mode: cloud
    DB_Port: 3306
    Ratio: 0.5
    Enabled: true
    Nothing: ~
    Log_Push_Headers:
      X-Api-Key: Secret
    Hosts: [a, b]
)");
  platform::Result<Config> cfg = LoadConfig("");
  ASSERT_TRUE(cfg.ok()) << cfg.error().Text();

  std::string json;
  ProviderSettings settings;
  platform::Error err = ParseCustomConfig(cfg->Integration, [&](const boost::json::value& v) {
    json = boost::json::serialize(v);
    return DecodeProviderSettings(v, settings);
  });
  ASSERT_FALSE(err) << err.Text();
  // Serializing gives one string that checks types, order and key case together: 3306 stays a
  // number, keys come out sorted and lower-cased at both levels, and "Secret" keeps its capital.
  // The null entry Nothing is dropped. 5E-1 is how Boost.JSON writes 0.5.
  EXPECT_EQ(json,
            R"({"db_port":3306,"enabled":true,"hosts":["a","b"],"log_push_headers":{"x-api-key":"Secret"},)"
            R"("mode":"cloud","ratio":5E-1})");
  EXPECT_EQ(settings.mode, "cloud");
  EXPECT_EQ(settings.dbPort, 3306);
  EXPECT_EQ(settings.headers, (std::map<std::string, std::string>{{"x-api-key", "Secret"}}));
}

// Here the integration section exists but has no custom key, and that gives the same error as a
// default IntegrationConfig.
TEST_F(ConfigEnvTest, CustomSectionMissingFromTheFileIsNil) {
  Write("work/config.yaml", "integration:\n  enabled: true\n");
  platform::Result<Config> cfg = LoadConfig("");
  ASSERT_TRUE(cfg.ok()) << cfg.error().Text();
  platform::Error err = ParseCustomConfig(cfg->Integration, [](const boost::json::value&) { return platform::Error(); });
  EXPECT_EQ(err.Text(), "custom configuration (IntegrationConfig.Custom) is nil");
}

}  // namespace
}  // namespace app::config
