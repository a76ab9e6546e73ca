/*
 * Turns the four duration texts of the client's configuration into one Durations value by walking
 * a table that ties each text to its default and its target field, and stops at the first text
 * that does not parse.
 */
#include "calvix/client_config.h"

#include <chrono>
#include <string_view>

namespace calvix {
namespace {

using platform::Duration;

platform::Result<Duration> parseSetting(std::string_view name, const std::string& text, Duration fallback) {
  // Only an empty text takes the fallback: "0s" for log_push_timeout is parsed and stays 0 instead
  // of becoming 30 s.
  if (text.empty()) return fallback;
  auto parsed = platform::ParseDuration(text);
  if (!parsed) return platform::Errorf("invalid {} '{}': {}", name, text, parsed.error());
  return parsed;
}

}  // namespace

platform::Result<Durations> parseDurations(const ClientConfig& config) {
  using namespace std::chrono_literals;
  Durations d;
  struct Setting {
    std::string_view name;
    const std::string& text;
    Duration fallback;
    // Refers into d, so the loop's assignment fills the returned value directly.
    Duration& out;
  };
  const Setting settings[] = {
      {"db_connect_timeout", config.DBConnectTimeout, 0s, d.dbConnectTimeout},
      {"db_conn_max_lifetime", config.DBConnMaxLifetime, 0s, d.dbConnMaxLifetime},
      {"log_push_timeout", config.LogPushTimeout, 30s, d.logPushTimeout},
      {"log_push_retry_delay", config.LogPushRetryDelay, 5s, d.logPushRetryDelay},
  };
  for (const Setting& s : settings) {
    auto parsed = parseSetting(s.name, s.text, s.fallback);
    if (!parsed) return parsed.error();
    s.out = *parsed;
  }
  return d;
}

}  // namespace calvix
