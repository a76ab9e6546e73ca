/*
 * Builds masked copies of request data for log lines. The protocol functions do the masking; the
 * code here splits the input into parameters or lines and joins the results.
 */
#include "server/request_log.h"

#include <map>
#include <vector>

#include "platform/base/json_escape.h"
#include "protocol/redact.h"

namespace server {

std::string queryJSON(const platform::http::Params& query) {
  std::map<std::string, std::vector<std::string>> byName;
  for (platform::http::Field f : query) {
    // Grouping uses the masked name, so names that mask to the same text share one array; the
    // value is masked by its original name.
    byName[protocol::RedactSecrets(f.name)].push_back(protocol::RedactPairValue(f.name, f.value));
  }
  std::string out = "{";
  for (const auto& [name, values] : byName) {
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

std::string redactBody(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  while (!body.empty()) {
    const size_t end = body.find('\n');
    const std::string_view line = body.substr(0, end);
    out.append(protocol::RedactSecrets(line));
    // The last line had no line feed, so none is added: "a\nb" keeps exactly one.
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    body.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace server
