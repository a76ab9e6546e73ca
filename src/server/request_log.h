#pragma once
// How parts of a terminal's request appear in log lines. Query strings and bodies carry
// secrets (the communication key at registration, users' terminal passwords in uploads and
// commands); the logged copies show "***" in their place.
// Thread-safety: pure functions.
#include <string>
#include <string_view>

#include "platform/http/fields.h"
#include "platform/http/request.h"

namespace server {

// The query parameters as a JSON object: each name (ascending) with the array of its
// values in order, secret values masked (protocol::RedactPairValue). Example: {"SN":["A1"],"pushcommkey":["***"]}.
std::string queryJSON(const platform::http::Params& query);
// The decoded value of the query parameter name, masked as a query value in queryJSON is.
// For a parameter logged on its own (a value such as "Passwd=..." is a secret however it
// arrives).
std::string loggedQueryValue(const platform::http::Request& req, std::string_view name);
// The body with the value of every secret pair masked, line by line.
std::string redactBody(std::string_view body);

}  // namespace server
