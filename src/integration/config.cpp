/*
 * Turns the provider's JSON section into a ProviderConfig and then judges its contents, in two
 * separate steps. DecodeProviderConfig deals with types and integer ranges and writes into the
 * caller's object; Validate, run afterwards, checks the mode, the required texts and the
 * durations. Durations stay text throughout: they are parsed only to prove that they can be.
 */
#include "integration/config.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/base/duration.h"
#include "platform/json/object_reader.h"

namespace hrprovider {
namespace {

constexpr std::string_view kRecordName = "ProviderConfig";

// An integer setting read as a 64-bit JSON integer, then narrowed to the client's int.
struct IntSetting {
  std::string_view name;
  // Refers to the field in the caller's config, which is written only once the value has passed
  // the range check.
  int& target;
  int64_t value;
};

}  // namespace

platform::Error DecodeProviderConfig(const boost::json::value& json, ProviderConfig& out) {
  calvix::ClientConfig& c = out.Client;
  // Each value starts as the field's current number, so a key that is absent or null writes the
  // same number back.
  IntSetting ints[] = {
      {"db_port", c.DBPort, c.DBPort},
      {"db_max_open_conns", c.DBMaxOpenConns, c.DBMaxOpenConns},
      {"db_max_idle_conns", c.DBMaxIdleConns, c.DBMaxIdleConns},
      {"log_push_batch_size", c.LogPushBatchSize, c.LogPushBatchSize},
      {"log_push_retry_count", c.LogPushRetryCount, c.LogPushRetryCount},
  };
  platform::json::ObjectReader r(kRecordName);
  r.Text("mode", out.Mode).Text("default_tenant_id", out.DefaultTenantID).Text("tenant_pattern", out.TenantPattern);
  r.Text("db_host", c.DBHost)
      .Text("db_user", c.DBUser)
      .Text("db_pass", c.DBPass)
      .Text("db_name_template", c.DBNameTemplate)
      .Text("db_connect_timeout", c.DBConnectTimeout)
      .Text("db_conn_max_lifetime", c.DBConnMaxLifetime)
      .Text("log_push_url_template", c.LogPushURLTemplate)
      .Text("log_push_method", c.LogPushMethod)
      .TextMap("log_push_headers", c.LogPushHeaders)
      .Text("log_push_timeout", c.LogPushTimeout)
      .Text("log_push_retry_delay", c.LogPushRetryDelay)
      .Text("stamp_table_name", c.StampTableName);
  // Loops by reference because the reader has to fill the table's own entries; a copy would lose
  // the number.
  for (IntSetting& s : ints) r.Int(s.name, s.value);
  if (platform::Error err = r.Read(json)) return err;
  for (IntSetting& s : ints) {
    // 3000000000 fits 64 bits but exceeds a 32-bit int's maximum of 2147483647, so it is reported
    // instead of wrapping. Entries earlier in the table are already stored by then, so out may be
    // partly filled after an error.
    if (s.value < std::numeric_limits<int>::min() || s.value > std::numeric_limits<int>::max()) {
      return platform::Errorf("json: cannot unmarshal number {} into field {}.{} of type int", s.value, kRecordName,
                              s.name);
    }
    s.target = static_cast<int>(s.value);
  }
  return {};
}

platform::Error ProviderConfig::Validate() const {
  if (Mode != "local" && Mode != "cloud") {
    return platform::Errorf("invalid mode '{}', must be 'local' or 'cloud'", Mode);
  }
  // In "cloud" mode the default tenant may stay empty.
  if (Mode == "local" && DefaultTenantID.empty()) {
    return platform::Error::New("default_tenant_id is required in 'local' mode");
  }
  if (Client.DBHost.empty()) return platform::Error::New("db_host is required");
  if (Client.DBNameTemplate.empty()) return platform::Error::New("db_name_template is required");
  struct Duration {
    std::string_view name;
    const std::string& text;
  };
  const Duration durations[] = {
      {"db_connect_timeout", Client.DBConnectTimeout},
      {"db_conn_max_lifetime", Client.DBConnMaxLifetime},
      {"log_push_timeout", Client.LogPushTimeout},
      {"log_push_retry_delay", Client.LogPushRetryDelay},
  };
  for (const Duration& d : durations) {
    // Empty text means the setting was not given, so it is not put to the parser.
    if (d.text.empty()) continue;
    // Only success matters; the parsed duration is dropped and the config keeps the text.
    auto parsed = platform::ParseDuration(d.text);
    if (!parsed) return platform::Errorf("invalid duration format for {} ('{}'): {}", d.name, d.text, parsed.error());
  }
  return {};
}

}  // namespace hrprovider
