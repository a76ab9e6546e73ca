#pragma once
// "/iclock/ping", a terminal's keep-alive, answered "OK"; and "/iclock/exchange", accepted
// and answered with the fixed text "OK (Not Implemented)" without processing its body.
// Both record the terminal's activity; neither checks the method.
// Thread-safety: called concurrently from request threads; reads cfg only.
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "server/config.h"

namespace server {

void handlePing(const Config& cfg, platform::http::Request& req, platform::http::Response& res);
void handleExchange(const Config& cfg, platform::http::Request& req, platform::http::Response& res);

}  // namespace server
