#pragma once
// How parts of a terminal's request appear in log lines. Query strings and bodies carry
// secrets (the communication key at registration, users' terminal passwords in uploads and
// commands); the logged copies show "***" in their place.
// Thread-safety: pure functions.
#include <string>
#include <string_view>

#include "platform/http/fields.h"

namespace server {

// The query parameters as a JSON object: each name (ascending) with the array of its
// values in order, secret values masked. Example: {"SN":["A1"],"pushcommkey":["***"]}.
std::string queryJSON(const platform::http::Params& query);
// The body with the value of every secret pair masked, line by line.
std::string redactBody(std::string_view body);

}  // namespace server
