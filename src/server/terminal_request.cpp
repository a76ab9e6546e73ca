/*
 * Checks the serial number a terminal sends, fills in the plain 200 answers, and builds copies of
 * queries and bodies with secrets masked. A caller must stop when requireSerial returns an empty
 * string, because the response is already filled in by then. The masking functions leave the
 * request as it is and build new strings, and no state is kept here between calls.
 */
#include "server/terminal_request.h"

#include <map>
#include <vector>

#include "model/keys.h"
#include "platform/base/json_escape.h"
#include "protocol/redact.h"

namespace server {

std::string requireSerial(const Config& cfg, const platform::http::Request& req, platform::http::Response& res,
                          std::string_view missingWarning, std::string_view errorText, Unregistered unregistered,
                          platform::Time now) {
  const std::string_view sn = req.Query("SN");
  if (sn.empty()) {
    if (!missingWarning.empty()) cfg.Logger.Warn().Msg(missingWarning);
    platform::http::WriteError(res, 400, errorText);
    return {};
  }
  // KeyFault gives an empty text for a usable key. The log entry carries only the length, so an
  // oversized serial number or one with control characters stays out of it.
  if (!model::KeyFault(sn).empty()) {
    cfg.Logger.Debug()
        .Str("path", req.path)
        .Int("serial_bytes", sn.size())
        .Msg("Refused an invalid device serial number");
    platform::http::WriteError(res, 400, "Invalid device serial number");
    return {};
  }
  std::string serial(sn);
  // With kServe, or without Registrations, Admits is not called and the terminal passes.
  if (unregistered != Unregistered::kServe && cfg.Registrations &&
      !cfg.Registrations->Admits(cfg.Logger, serial, req.remoteAddr, req.path)) {
    if (unregistered == Unregistered::kOK) {
      bareReply(res);
    } else {
      platform::http::WriteError(res, 403, "Device not registered");
    }
    return {};
  }
  // Comes after both checks so that a refused request leaves no activity behind.
  if (cfg.DeviceInfoHandler) cfg.DeviceInfoHandler->UpdateActivity(req.ctx, serial, now);
  return serial;
}

void textReply(platform::http::Response& res, std::string body) {
  res.status = 200;
  res.header.Set("Content-Type", "text/plain");
  res.body = std::move(body);
}

void bareReply(platform::http::Response& res) {
  res.status = 200;
  res.body = "OK";
}

// Names are masked too, so parameters whose names become equal after masking share one array.
std::string queryJSON(const platform::http::Params& query) {
  std::map<std::string, std::vector<std::string>> byName;
  for (platform::http::Field f : query) {
    byName[protocol::RedactSecrets(f.name)].push_back(protocol::RedactPairValue(f.name, f.value));
  }
  std::string out = "{";
  for (const auto& [name, values] : byName) {
    // A size above 1 means that something already follows the opening brace.
    if (out.size() > 1) out.push_back(',');
    platform::AppendJSONQuoted(out, name);
    out.append(":[");
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out.push_back(',');
      platform::AppendJSONQuoted(out, values[i]);
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

std::string loggedQueryValue(const platform::http::Request& req, std::string_view name) {
  return protocol::RedactPairValue(name, req.Query(name));
}

// "a\nb" gives the lines "a" and "b"; after "a\n" the rest is empty and the loop ends, so the line
// feeds of the body are kept exactly.
std::string redactBody(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  while (!body.empty()) {
    const size_t end = body.find('\n');
    const std::string_view line = body.substr(0, end);
    out.append(protocol::RedactSecrets(line));
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    body.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace server
