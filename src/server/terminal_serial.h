#pragma once
// The first step of every push path: which terminal is asking. The terminal names itself
// in the "SN" query parameter; a request without it is refused, and a request with it
// counts as a sign of life of that terminal.
// Thread-safety: called concurrently from request threads; reads cfg only.
#include <string>
#include <string_view>

#include "platform/base/time.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "server/config.h"

namespace server {

// The request's serial number, after telling the DeviceInfoHandler (when there is one)
// that the terminal was active at now. Without a serial number (missing or empty): answers
// 400 with errorText, logs the warning missingWarning unless that is empty, and returns an
// empty text.
std::string requireSerial(const Config& cfg, const platform::http::Request& req, platform::http::Response& res,
                          std::string_view missingWarning, std::string_view errorText,
                          platform::Time now = platform::Time::Now());

}  // namespace server
