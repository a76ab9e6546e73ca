#pragma once
// Settings of the HR system client: where its per-tenant databases live and how punches
// are pushed to its activity endpoint. The adapter copies them from the provider's
// configuration section (same JSON names).
// Thread-safety: plain values.
#include <cstdint>
#include <map>
#include <string>

#include "platform/base/duration.h"
#include "platform/base/result.h"

namespace calvix {

struct ClientConfig {
  std::string DBHost;             // db_host (required)
  int DBPort = 0;                 // db_port
  std::string DBUser;             // db_user
  std::string DBPass;             // db_pass: never logged, never part of an error text
  std::string DBNameTemplate;     // db_name_template: "{tenant}" is replaced (required)
  std::string DBConnectTimeout;   // db_connect_timeout (duration text; empty: none)
  int DBMaxOpenConns = 0;         // db_max_open_conns (≤ 0: no limit)
  int DBMaxIdleConns = 0;         // db_max_idle_conns (≤ 0: the pool's default)
  std::string DBConnMaxLifetime;  // db_conn_max_lifetime (empty or 0: none)
  std::string LogPushURLTemplate; // log_push_url_template: "{tenant}" is replaced
  std::string LogPushMethod;      // log_push_method (empty: POST)
  std::map<std::string, std::string> LogPushHeaders;  // log_push_headers
  std::string LogPushTimeout;     // log_push_timeout (empty: 30s)
  int LogPushBatchSize = 0;       // log_push_batch_size (≤ 0: 1)
  int LogPushRetryCount = 0;      // log_push_retry_count (< 0: no retry, one attempt)
  std::string LogPushRetryDelay;  // log_push_retry_delay (empty: 5s)
  std::string StampTableName;     // stamp_table_name: carried, not consulted
};

// The duration settings, parsed.
struct Durations {
  platform::Duration dbConnectTimeout{0};
  platform::Duration dbConnMaxLifetime{0};
  platform::Duration logPushTimeout{0};
  platform::Duration logPushRetryDelay{0};
};

// Parses the four duration settings (strict duration syntax); an empty text gives the
// default: no connect time-out, no maximum age, 30 s per push request, 5 s between
// attempts. A bad value fails with "invalid <json name> '<text>': <reason>".
platform::Result<Durations> parseDurations(const ClientConfig& config);

}  // namespace calvix
