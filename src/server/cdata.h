#pragma once
// "/iclock/cdata": GET is a terminal's registration (registration_handler.h), POST a data
// upload (data_upload.h). Every request must name the terminal (SN); its activity is
// recorded before the method is looked at.
// Thread-safety: called concurrently from request threads; reads cfg only.
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "server/config.h"

namespace server {

void handleCdata(const Config& cfg, platform::http::Request& req, platform::http::Response& res);

}  // namespace server
