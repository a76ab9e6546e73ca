#pragma once
// A terminal's request on the push paths: which terminal is asking, how it is answered,
// and how the parts of the request appear in log lines.
//
// Which terminal: the terminal names itself in the "SN" query parameter. A request
// without it is refused; so is one whose serial number is no key (model/keys.h: longer
// than 64 bytes, holding control characters, spaces or "/", or "." or ".."), which would
// otherwise key memory without bound or be stored where the API could never address it.
// Under a communication key, a request from a terminal that has not registered
// (registration_guard.h) is turned away as the path asks. Only a request that is served
// counts as a sign of life of the terminal.
//
// Reply forms. Terminals read these bodies literally, so every handler answers through
// one of them:
//   - text reply: 200, Content-Type "text/plain", the body as given;
//   - bare reply: 200, the body "OK" and no Content-Type of its own (the HTTP layer's
//     detection labels it "text/plain; charset=utf-8");
//   - error reply: platform::http::WriteError (status, "text/plain; charset=utf-8",
//     "nosniff", the message and a line feed).
//
// Logged copies. Query strings and bodies carry secrets (the communication key at
// registration, users' terminal passwords in uploads and commands); the logged copies
// show "***" in their place.
//
// Thread-safety: called concurrently from request threads; reads cfg only. A Response
// belongs to the thread handling its request.
#include <cstddef>
#include <string>
#include <string_view>

#include "model/keys.h"
#include "platform/base/time.h"
#include "platform/http/fields.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "server/config.h"

namespace server {

inline constexpr size_t kMaxSerialBytes = model::kMaxKeyBytes;

// What a path answers a terminal that is not registered under the communication key.
enum class Unregistered {
  kServe,   // nothing: the registration itself, and paths that store and hand out nothing
  kRefuse,  // error reply 403 "Device not registered"
  kOK,      // bare reply "OK" (polls: the terminal keeps polling and registers again)
};

// The request's serial number, after telling the DeviceInfoHandler (when there is one)
// that the terminal was active at now. Without a serial number (missing or empty): answers
// 400 with errorText, logs the warning missingWarning unless that is empty, and returns an
// empty text. With a serial number no terminal could have: answers 400 "Invalid device
// serial number". With one that is not registered under the key: answers as
// `unregistered` asks, unless that is kServe. Returns an empty text whenever it answered.
std::string requireSerial(const Config& cfg, const platform::http::Request& req, platform::http::Response& res,
                          std::string_view missingWarning, std::string_view errorText,
                          Unregistered unregistered = Unregistered::kServe,
                          platform::Time now = platform::Time::Now());

void textReply(platform::http::Response& res, std::string body);
void bareReply(platform::http::Response& res);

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
