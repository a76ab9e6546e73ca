/*
 * Stores a request's host name, stamp and table in a platform::Context and reads them back as a
 * value with a found flag. Each setter returns the context that WithValue yields, with the text
 * held as a std::string in a std::any under a key from context_keys.h. The getters look the entry
 * up through findEntry, which reports a null context or a missing entry, and then cast it to the
 * type they expect. The two text getters differ only in key and log texts, so both go through
 * textEntry, while the stamp getter also turns text into a number.
 */
#include "model/context.h"

#include "model/context_keys.h"
#include "platform/base/numbers.h"
#include "platform/log/logger.h"

namespace model {
namespace {

// Text of an entry of unexpected type, for the warning's value field.
std::string Describe(const std::any& value) { return std::string("value of type ") + value.type().name(); }

// The context's entry under key; null after the warning nilContext (no context at all) or
// the trace entry notFound (no such entry).
const std::any* findEntry(const platform::Context& ctx, const platform::ContextKey& key, std::string_view nilContext,
                          std::string_view notFound) {
  const auto& log = platform::log::Default();
  // A null context has to be caught before ctx.Value is called. It gets a warning because the
  // caller passed no context at all.
  if (ctx.IsNull()) {
    log.Warn().Msg(nilContext);
    return nullptr;
  }
  const std::any* v = ctx.Value(key);
  // A missing entry is logged only at trace because it is ordinary: stamp and table belong to
  // uploads, so other requests do not carry them.
  if (v == nullptr) log.Trace().Msg(notFound);
  return v;
}

// What a getter of a text entry reports, besides findEntry's two texts: the trace entry
// found with the value under valueKey, or the warning unexpected with the value's type
// under unexpectedKey.
struct TextEntryReport {
  std::string_view nilContext;
  std::string_view notFound;
  std::string_view valueKey;
  std::string_view found;
  std::string_view unexpectedKey;
  std::string_view unexpected;
};

// Returns a copy of the text, so the result does not depend on the context's lifetime. The flag is
// what tells an entry holding an empty text, {"", true}, from a missing or mistyped one, {"",
// false}.
std::pair<std::string, bool> textEntry(const platform::Context& ctx, const platform::ContextKey& key,
                                       const TextEntryReport& report) {
  const std::any* v = findEntry(ctx, key, report.nilContext, report.notFound);
  if (v == nullptr) return {"", false};
  const auto& log = platform::log::Default();
  // The pointer form of any_cast gives null on a mismatch instead of throwing. It matches the
  // exact type only, so a const char* or a string_view stored under the key would end in the
  // warning below; the setters avoid that by taking std::string.
  if (const auto* s = std::any_cast<std::string>(v)) {
    log.Trace().Str(report.valueKey, *s).Msg(report.found);
    return {*s, true};
  }
  log.Warn().Str(report.unexpectedKey, Describe(*v)).Msg(report.unexpected);
  return {"", false};
}

}  // namespace

platform::Context SetContextWithHostname(const platform::Context& ctx, std::string hostname) {
  return ctx.WithValue(detail::kHostnameKey, std::move(hostname));
}

// The text is not parsed here, so a malformed stamp comes to light only when GetStampFromContext
// reads it.
platform::Context SetContextWithStamp(const platform::Context& ctx, std::string stamp) {
  return ctx.WithValue(detail::kStampKey, std::move(stamp));
}

platform::Context SetContextWithTable(const platform::Context& ctx, std::string table) {
  return ctx.WithValue(detail::kTableKey, std::move(table));
}

std::pair<std::string, bool> GetHostnameFromContext(const platform::Context& ctx) {
  return textEntry(ctx, detail::kHostnameKey,
                   {.nilContext = "HostnameFromContext called with nil context",
                    .notFound = "Hostname not found in context",
                    .valueKey = "hostname",
                    .found = "Retrieved hostname from context",
                    .unexpectedKey = "hostname_value",
                    .unexpected = "Unexpected hostname type in context"});
}

// Tries int64_t first and then text, which is what SetContextWithStamp stores. A stored "42" gives
// {42, true} and "abc" gives {0, false} with a warning. Since "0" gives {0, true}, callers must
// test the flag and not the number.
std::pair<int64_t, bool> GetStampFromContext(const platform::Context& ctx) {
  const std::any* v =
      findEntry(ctx, detail::kStampKey, "GetStampFromContext called with nil context", "Stamp not found in context");
  if (v == nullptr) return {0, false};
  const auto& log = platform::log::Default();
  if (const auto* n = std::any_cast<int64_t>(v)) {
    log.Trace().Int("stamp_value", *n).Msg("Retrieved stamp (int64) from context");
    return {*n, true};
  }
  if (const auto* s = std::any_cast<std::string>(v)) {
    platform::IntParse p = platform::ParseInt64(*s);
    if (!p.ok()) {
      // The raw text goes into the warning beside the parse error, so the log shows what was
      // received.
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
  return textEntry(ctx, detail::kTableKey,
                   {.nilContext = "GetTableFromContext called with nil context",
                    .notFound = "Table name not found in context",
                    .valueKey = "table_name",
                    .found = "Retrieved table name from context",
                    .unexpectedKey = "table_value",
                    .unexpected = "Unexpected table type in context"});
}

}  // namespace model
