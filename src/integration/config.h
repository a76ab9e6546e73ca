#pragma once
// The HR provider's settings, read from the configuration section `integration.custom`.
//
// The section's keys arrive lower-cased (the configuration reader lower-cases every key),
// so the settings use lower-case JSON names. Besides its own three settings the provider
// carries the HR client's settings under their JSON names (db_host, db_port, ...,
// stamp_table_name); they are handed to the client as they are. No setting has a default
// here: the client applies its own.
//
// Thread-safety: plain values; DecodeProviderConfig and Validate are pure functions.
#include <boost/json/value.hpp>

#include <string>

#include "calvix/client_config.h"
#include "platform/base/error.h"

namespace hrprovider {

struct ProviderConfig {
  std::string Mode;             // mode: "local" or "cloud"
  std::string DefaultTenantID;  // default_tenant_id: required in "local" mode
  std::string TenantPattern;    // tenant_pattern: RE2 expression, compiled in "cloud" mode
  calvix::ClientConfig Client;  // the client's settings, same JSON names

  // Checks, in order, stopping at the first failure:
  //   "invalid mode '<mode>', must be 'local' or 'cloud'" (case matters),
  //   "default_tenant_id is required in 'local' mode",
  //   "db_host is required", "db_name_template is required",
  //   "invalid duration format for <json name> ('<text>'): <reason>" for the non-empty
  //   durations db_connect_timeout, db_conn_max_lifetime, log_push_timeout and
  //   log_push_retry_delay, in that order (the parser's error is the wrapped cause).
  // Nothing else is checked: port, user and URL template may be empty.
  platform::Error Validate() const;
};

// Fills out from a JSON object by JSON name (keys matched without regard to case; unknown
// keys ignored; null leaves a setting unchanged). A value of the wrong JSON type, or an
// integer setting outside the range of int, fails with "json: cannot unmarshal <what>
// into field ProviderConfig.<json name> of type <type>"; a section that is not an object
// fails with "json: cannot unmarshal <what> into a value of type ProviderConfig".
platform::Error DecodeProviderConfig(const boost::json::value& json, ProviderConfig& out);

}  // namespace hrprovider
