#pragma once
// The first step of every push path: which terminal is asking. The terminal names itself
// in the "SN" query parameter. A request without it is refused; so is one whose serial
// number is no key (model/keys.h: longer than 64 bytes, holding control characters,
// spaces or "/", or "." or ".."), which would otherwise key memory without bound or be
// stored where the API could never address it. Under a communication key, a request
// from a terminal that has not registered (registration_guard.h) is turned away as the
// path asks. Only a request that is served counts as a sign of life of the terminal.
// Thread-safety: called concurrently from request threads; reads cfg only.
#include <cstddef>
#include <string>
#include <string_view>

#include "model/keys.h"
#include "platform/base/time.h"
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

}  // namespace server
