/*
 * Maps every configuration key to a member of Config as a run of calls on one generic visitor,
 * which copes with the differing field types. The process walks it first, once, over a
 * default-constructed Config whose values go to the reader as defaults, and then at each
 * LoadConfig over the record being decoded. Both walks use the same key strings, so a key cannot
 * be spelled differently between them. A member of Config without a line here would get neither a
 * reader default nor a decoded value and would keep its initialiser.
 */
#pragma once
// The one table of configuration keys: each key with the field it fills and whether the
// built-in default (the field's initialiser in config.h) is installed in the reader. A key
// without a default is only overridden by the environment when the file names it.
//
//   VisitConfigFields(cfg, [](std::string_view key, auto& field, auto hasDefault) { ... });
//
// `hasDefault` is WithDefault{} or NoDefault{}. The visitor takes the record by reference,
// so the same table serves installing the defaults and decoding.
#include <string_view>

#include "app/config/api_tokens.h"
#include "app/config/config.h"

namespace app::config {

// Empty tag types rather than a bool let a visitor branch with if constexpr on the argument's
// type, so the branch not taken is never instantiated for that field.
struct WithDefault {};
struct NoDefault {};

// The visitor is called as an lvalue for each key and never forwarded, because a forwarded one
// could be moved from at the first call. The field references point into c and are good only while
// c lives.
template <class Visitor>
void VisitConfigFields(Config& c, Visitor&& v) {
  // The tags are const objects, so a visitor that tests their type takes them by value: auto then
  // deduces plain WithDefault, while auto& would give a reference to const that std::is_same_v
  // does not match.
  constexpr WithDefault D;
  constexpr NoDefault N;
  auto& api = c.Server.API;
  v("server.api.port", api.Port, D);
  v("server.api.host", api.Host, D);
  v("server.api.cors.enabled", api.Cors.Enabled, D);
  v("server.api.cors.origins", api.Cors.Origins, D);
  v("server.api.max_body_bytes", api.MaxBodyBytes, D);
  v("server.api.max_inflight_body_bytes", api.MaxInflightBodyBytes, D);
  v("server.api.max_connections", api.MaxConnections, D);
  v("server.api.auth.enabled", api.Auth.Enabled, D);
  // A list of records, so installing its empty default needs a ToValue that accepts
  // APITokenConfig. Entries from tokens_file join this field only after decoding.
  v("server.api.auth.tokens", api.Auth.Tokens, D);
  v("server.api.auth.tokens_file", api.Auth.TokensFile, D);
  v("server.api.auth.protect_health", api.Auth.ProtectHealth, D);
  v("server.api.tls.cert_file", api.TLS.CertFile, D);
  v("server.api.tls.key_file", api.TLS.KeyFile, D);

  auto& orvex = c.Server.Orvex;
  v("server.orvex.port", orvex.Port, D);
  v("server.orvex.enable_tls", orvex.EnableTLS, D);
  v("server.orvex.tls.cert_file", orvex.TLS.CertFile, D);
  v("server.orvex.tls.key_file", orvex.TLS.KeyFile, D);
  v("server.orvex.host", orvex.Host, D);
  v("server.orvex.timezone", orvex.TimeZone, D);
  v("server.orvex.commkey", orvex.CommKey, D);
  v("server.orvex.realtime", orvex.Realtime, D);
  v("server.orvex.intervals.delay", orvex.Intervals.Delay, D);
  v("server.orvex.intervals.transtimes", orvex.Intervals.TransTimes, D);
  v("server.orvex.intervals.transinterval", orvex.Intervals.TransInterval, D);
  v("server.orvex.intervals.errordelay", orvex.Intervals.ErrorDelay, D);
  v("server.orvex.pushprotver", orvex.PushProtocolVer, D);
  v("server.orvex.serverversion", orvex.ServerVersion, D);
  v("server.orvex.readtimeout", orvex.ReadTimeout, D);
  v("server.orvex.writetimeout", orvex.WriteTimeout, D);
  v("server.orvex.attphotobase64", orvex.ATTPhotoBase64, D);
  v("server.orvex.supportping", orvex.SupportPing, D);
  v("server.orvex.max_inflight_body_bytes", orvex.MaxInflightBodyBytes, D);
  v("server.orvex.max_connections", orvex.MaxConnections, D);
  v("server.orvex.max_queued_commands", orvex.MaxQueuedCommands, D);
  v("server.orvex.command_status_retention", orvex.CommandStatusRetention, D);

  auto& log = c.Logging;
  v("logging.level", log.Level, D);
  v("logging.time_format", log.TimeFormat, D);
  v("logging.caller", log.Caller, D);
  v("logging.outputs", log.Outputs, D);
  v("logging.console.enabled", log.Console.Enabled, D);
  v("logging.console.color_output", log.Console.ColorOutput, D);
  v("logging.console.quote_string", log.Console.QuoteString, D);
  v("logging.console.end_with_message", log.Console.EndWithMessage, D);
  v("logging.console.timestamp_format", log.Console.TimestampFormat, N);
  v("logging.file.enabled", log.File.Enabled, D);
  v("logging.file.path", log.File.Path, D);
  v("logging.file.max_size_mb", log.File.MaxSize, D);
  v("logging.file.max_backups", log.File.MaxBackups, D);
  v("logging.file.file_mode", log.File.FileMode, D);
  v("logging.file.local_time", log.File.LocalTime, N);
  v("logging.file.ensure_folder", log.File.EnsureFolder, N);
  v("logging.file.filename_time_format", log.File.TimeFormat, D);

  auto& stamps = c.Stamps;
  v("timestamps.attlog", stamps.AttLog, D);
  v("timestamps.operlog", stamps.OperLog, D);
  v("timestamps.attphoto", stamps.AttPhoto, D);
  v("timestamps.biodata", stamps.BioData, D);
  v("timestamps.errorlog", stamps.ErrorLog, D);

  v("protocol.transflag", c.Protocol.TransFlag, D);

  auto& in = c.Integration;
  // For example, ORVEXREST_INTEGRATION.ENABLED has no effect by itself when the file lacks
  // integration.enabled, whereas ORVEXREST_SERVER.API.PORT works with no file at all.
  v("integration.enabled", in.Enabled, N);
  v("integration.type", in.Type, N);
  v("integration.mode", in.Mode, N);
  v("integration.schedule.users", in.Schedule.Users, N);
  v("integration.schedule.workcodes", in.Schedule.Workcodes, N);
  v("integration.schedule.access_groups", in.Schedule.AccessGroups, N);
  v("integration.schedule.buffer_processing", in.Schedule.BufferProcessing, N);
  // A default here would give the key a value even when the file has no such section, and
  // ParseCustomConfig relies on the empty optional to report that case.
  v("integration.custom", in.Custom, N);
  v("integration.logging.level", in.Logging.Level, N);
  v("integration.logging.format", in.Logging.Format, N);
  v("integration.logging.output", in.Logging.Output, N);
  v("integration.logging.file", in.Logging.File, N);

  v("storage.path", c.Storage.Path, D);
  v("storage.sync", c.Storage.Sync, D);
}

}  // namespace app::config
