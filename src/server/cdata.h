#pragma once
// "/iclock/cdata": GET is a terminal's registration, POST a data upload (data_upload.h).
// Every request must name the terminal (SN); its activity is recorded before the method is
// looked at.
//
// The registration checks the communication key when one is configured (and notes the
// terminal and its address as registered when it matches, see registration_guard.h), hands
// the terminal's self-description to the DeviceInfoHandler and answers with the options
// the terminal is to use (Config::Registration), including the upload stamps recorded for
// it (all "None" for a device that is unknown or has none). The key is compared in
// constant time and never logged; the logged copy of the reply leaves its PushCommKey line
// out.
// Thread-safety: called concurrently from request threads; reads cfg only.
#include <string>
#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response.h"
#include "server/config.h"

namespace server {

void handleCdata(const Config& cfg, platform::http::Request& req, platform::http::Response& res);

void handleInitialRegistration(const Config& cfg, platform::http::Request& req, platform::http::Response& res,
                               const std::string& serial);

// True when presented equals configured, in time that depends on neither their contents
// nor their lengths.
bool commKeyMatches(std::string_view presented, std::string_view configured);

}  // namespace server
