#pragma once
// The application's configuration tree. Every field carries its key in a comment; the
// initialisers are the built-in defaults (a field without a default holds its zero
// value). Keys are matched without regard to case. Filled by LoadConfig (load_config.h).
//
// Thread-safety: plain values.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/config/logging_config.h"
#include "platform/base/duration.h"
#include "platform/config/value.h"

namespace app::config {

inline constexpr int64_t kDefaultMaxInflightBodyBytes = 256 * 1024 * 1024;

struct CorsConfig {
  bool Enabled = true;                          // server.api.cors.enabled (not consulted)
  std::vector<std::string> Origins = {"*"};     // server.api.cors.origins
  friend bool operator==(const CorsConfig&, const CorsConfig&) = default;
};

// TLS from PEM files; served when both are set (LoadConfig refuses one without the other
// and a key that does not match the certificate).
struct TLSFilesConfig {
  std::string CertFile;  // cert_file: the certificate, or the chain with it first
  std::string KeyFile;   // key_file: its private key
  friend bool operator==(const TLSFilesConfig&, const TLSFilesConfig&) = default;
};

// One API token as configured: the token itself is never stored, only its SHA-256.
struct APITokenConfig {
  std::string Name;                  // name: shown in the audit log
  std::string Sha256;                // sha256: the token's SHA-256 as 64 hex digits
  std::string Role;                  // role: "viewer", "operator" or "admin"
  std::vector<std::string> Tenants;  // tenants: host names the token may reach; "*": all
  friend bool operator==(const APITokenConfig&, const APITokenConfig&) = default;
};

// Access control on the REST API (app/auth). Off by default: every request is served.
struct APIAuthConfig {
  bool Enabled = false;                // server.api.auth.enabled
  std::vector<APITokenConfig> Tokens;  // server.api.auth.tokens
  // server.api.auth.tokens_file: a YAML file whose "tokens" list LoadConfig appends to
  // Tokens, so that the hashes can be kept apart from the rest of the configuration.
  std::string TokensFile;
  bool ProtectHealth = false;  // server.api.auth.protect_health: GET /api/health needs a token too
  friend bool operator==(const APIAuthConfig&, const APIAuthConfig&) = default;
};

struct APIConfig {
  int64_t Port = 8082;   // server.api.port
  std::string Host;      // server.api.host (empty: every interface)
  CorsConfig Cors;       // server.api.cors
  APIAuthConfig Auth;    // server.api.auth
  TLSFilesConfig TLS;    // server.api.tls
  int64_t MaxBodyBytes = 1048576;  // server.api.max_body_bytes (larger request bodies get 413)
  // server.api.max_inflight_body_bytes: bound on the request bodies held at once by all
  // API connections (503 with Retry-After beyond it); 0 or less takes the default.
  int64_t MaxInflightBodyBytes = kDefaultMaxInflightBodyBytes;
  // server.api.max_connections: connections served at once; 0 or less: a quarter of the
  // descriptors left after the reserve (connection_caps.h).
  int64_t MaxConnections = 0;
  friend bool operator==(const APIConfig&, const APIConfig&) = default;
};

struct IntervalConfig {
  int64_t Delay = 30;                    // server.orvex.intervals.delay (not consulted)
  std::string TransTimes = "00:00;14:05";  // server.orvex.intervals.transtimes
  int64_t TransInterval = 1;             // server.orvex.intervals.transinterval
  int64_t ErrorDelay = 60;               // server.orvex.intervals.errordelay (not consulted)
  friend bool operator==(const IntervalConfig&, const IntervalConfig&) = default;
};

struct OrvexConfig {
  int64_t Port = 8081;                                    // server.orvex.port
  bool EnableTLS = false;                                 // server.orvex.enable_tls
  // server.orvex.tls: the push endpoint's certificate; when set, it is served instead of
  // the provisional certificate of enable_tls.
  TLSFilesConfig TLS;
  std::string Host;                                       // server.orvex.host
  int64_t TimeZone = 0;                                   // server.orvex.timezone (hours)
  std::string CommKey;                                    // server.orvex.commkey (secret)
  bool Realtime = true;                                   // server.orvex.realtime
  IntervalConfig Intervals;                               // server.orvex.intervals
  std::string PushProtocolVer = "2.2.14";                 // server.orvex.pushprotver (not consulted)
  std::string ServerVersion = "2.2.14";                   // server.orvex.serverversion
  platform::Duration ReadTimeout = std::chrono::seconds(30);   // server.orvex.readtimeout
  platform::Duration WriteTimeout = std::chrono::seconds(30);  // server.orvex.writetimeout
  bool ATTPhotoBase64 = true;                             // server.orvex.attphotobase64
  bool SupportPing = true;                                // server.orvex.supportping
  // server.orvex.max_inflight_body_bytes: bound on the request bodies held at once by
  // all terminal connections (503 with Retry-After beyond it); 0 or less takes the default.
  int64_t MaxInflightBodyBytes = kDefaultMaxInflightBodyBytes;
  // server.orvex.max_connections: connections served at once; 0 or less: three quarters
  // of the descriptors left after the reserve (connection_caps.h).
  int64_t MaxConnections = 0;
  // server.orvex.max_queued_commands: pending commands kept per terminal (at least 1); at
  // the limit the oldest is dropped and its status reads as failed.
  int64_t MaxQueuedCommands = 10'000;
  // server.orvex.command_status_retention: how long a command's status stays readable
  // after its last change (at least 1 s).
  platform::Duration CommandStatusRetention = std::chrono::hours(24);
  friend bool operator==(const OrvexConfig&, const OrvexConfig&) = default;
};

struct ServerConfig {
  APIConfig API;      // server.api
  OrvexConfig Orvex;  // server.orvex
  friend bool operator==(const ServerConfig&, const ServerConfig&) = default;
};

// Upload stamps (not consulted).
struct StampsConfig {
  int64_t AttLog = 0;    // timestamps.attlog
  int64_t OperLog = 0;   // timestamps.operlog
  int64_t AttPhoto = 0;  // timestamps.attphoto
  int64_t BioData = 0;   // timestamps.biodata
  int64_t ErrorLog = 0;  // timestamps.errorlog
  friend bool operator==(const StampsConfig&, const StampsConfig&) = default;
};

struct ProtocolConfig {
  // protocol.transflag: the kinds of data the terminals upload, separated by tabs.
  std::string TransFlag =
      "TransData\tAttLog\tOpLog\tAttPhoto\tEnrollUser\tChgUser\tEnrollFP\tChgFP\tFPImag\tFACE\tUserPic\tWORKCODE";
  friend bool operator==(const ProtocolConfig&, const ProtocolConfig&) = default;
};

// Cron expressions of the synchronisation jobs; empty: the job is not scheduled.
struct ScheduleConfig {
  std::string Users;             // integration.schedule.users
  std::string Workcodes;         // integration.schedule.workcodes
  std::string AccessGroups;      // integration.schedule.access_groups
  std::string BufferProcessing;  // integration.schedule.buffer_processing (not consulted)
  friend bool operator==(const ScheduleConfig&, const ScheduleConfig&) = default;
};

// Not consulted.
struct IntegrationLoggingConfig {
  std::string Level;   // integration.logging.level
  std::string Format;  // integration.logging.format
  std::string Output;  // integration.logging.output
  std::string File;    // integration.logging.file
  friend bool operator==(const IntegrationLoggingConfig&, const IntegrationLoggingConfig&) = default;
};

struct IntegrationConfig {
  bool Enabled = false;   // integration.enabled
  std::string Type;       // integration.type (provider type, e.g. "brisca_v1")
  std::string Mode;       // integration.mode (not consulted)
  ScheduleConfig Schedule;  // integration.schedule
  // integration.custom: the provider's free-form settings (a map with lower-case keys);
  // absent when the section is missing. Handed to the provider by ParseCustomConfig.
  std::optional<platform::config::Value> Custom;
  IntegrationLoggingConfig Logging;  // integration.logging
  friend bool operator==(const IntegrationConfig&, const IntegrationConfig&) = default;
};

// Where the server keeps what it holds, besides memory.
struct StorageConfig {
  // storage.path: the SQLite database file; empty keeps everything in memory only (lost
  // at every restart).
  std::string Path;
  // storage.sync: "normal" (a commit survives a crash of the process) or "full" (it also
  // survives a loss of power); LoadConfig refuses any other value.
  std::string Sync = "normal";
  friend bool operator==(const StorageConfig&, const StorageConfig&) = default;
};

struct Config {
  ServerConfig Server;            // server
  LoggingConfig Logging;          // logging
  StampsConfig Stamps;            // timestamps
  ProtocolConfig Protocol;        // protocol
  IntegrationConfig Integration;  // integration
  StorageConfig Storage;          // storage
  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace app::config
