#include "model/context.h"

#include "model/context_keys.h"
#include "platform/base/numbers.h"
#include "platform/log/logger.h"

namespace model {
namespace {

// Text of an entry of unexpected type, for the warning's value field.
std::string Describe(const std::any& value) { return std::string("value of type ") + value.type().name(); }

}  // namespace

platform::Context SetContextWithHostname(const platform::Context& ctx, std::string hostname) {
  return ctx.WithValue(detail::kHostnameKey, std::move(hostname));
}

platform::Context SetContextWithStamp(const platform::Context& ctx, std::string stamp) {
  return ctx.WithValue(detail::kStampKey, std::move(stamp));
}

platform::Context SetContextWithTable(const platform::Context& ctx, std::string table) {
  return ctx.WithValue(detail::kTableKey, std::move(table));
}

std::pair<std::string, bool> GetHostnameFromContext(const platform::Context& ctx) {
  const auto& log = platform::log::Default();
  if (ctx.IsNull()) {
    log.Warn().Msg("HostnameFromContext called with nil context");
    return {"", false};
  }
  const std::any* v = ctx.Value(detail::kHostnameKey);
  if (v == nullptr) {
    log.Trace().Msg("Hostname not found in context");
    return {"", false};
  }
  if (const auto* s = std::any_cast<std::string>(v)) {
    log.Trace().Str("hostname", *s).Msg("Retrieved hostname from context");
    return {*s, true};
  }
  log.Warn().Str("hostname_value", Describe(*v)).Msg("Unexpected hostname type in context");
  return {"", false};
}

std::pair<int64_t, bool> GetStampFromContext(const platform::Context& ctx) {
  const auto& log = platform::log::Default();
  if (ctx.IsNull()) {
    log.Warn().Msg("GetStampFromContext called with nil context");
    return {0, false};
  }
  const std::any* v = ctx.Value(detail::kStampKey);
  if (v == nullptr) {
    log.Trace().Msg("Stamp not found in context");
    return {0, false};
  }
  if (const auto* n = std::any_cast<int64_t>(v)) {
    log.Trace().Int("stamp_value", *n).Msg("Retrieved stamp (int64) from context");
    return {*n, true};
  }
  if (const auto* s = std::any_cast<std::string>(v)) {
    platform::IntParse p = platform::ParseInt64(*s);
    if (!p.ok()) {
      log.Warn().Err(platform::NumError(*s, p.status)).Str("stamp_value", *s)
          .Msg("Failed to parse stamp string from context");
      return {0, false};
    }
    log.Trace().Int("stamp_value", p.value).Msg("Retrieved stamp (string) from context");
    return {p.value, true};
  }
  log.Warn().Str("stamp_value", Describe(*v)).Msg("Unexpected stamp type in context");
  return {0, false};
}

std::pair<std::string, bool> GetTableFromContext(const platform::Context& ctx) {
  const auto& log = platform::log::Default();
  if (ctx.IsNull()) {
    log.Warn().Msg("GetTableFromContext called with nil context");
    return {"", false};
  }
  const std::any* v = ctx.Value(detail::kTableKey);
  if (v == nullptr) {
    log.Trace().Msg("Table name not found in context");
    return {"", false};
  }
  if (const auto* s = std::any_cast<std::string>(v)) {
    log.Trace().Str("table_name", *s).Msg("Retrieved table name from context");
    return {*s, true};
  }
  log.Warn().Str("table_value", Describe(*v)).Msg("Unexpected table type in context");
  return {"", false};
}

}  // namespace model
