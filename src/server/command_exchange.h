#pragma once
// Command delivery: terminals poll "/iclock/getrequest" for their pending commands and
// report what they ran on "/iclock/devicecmd".
//
// Poll: answered with one formatted command per line (each ending with a line feed), or
// "OK" when there is nothing to send. Reply report: the reply lines are parsed and handed
// to the CommandProvider in one call (a body of more than kBodyBatchItems lines in one
// call per batch, stopping at the first failure); answered "OK", or 500 when the provider
// failed or no line could be read. Reply reports run on the worker pool.
//
// Both keep the terminal tracked: one that the DeviceInfoHandler does not know gets an
// INFO command queued, so that it describes itself (on a poll it goes out in the same
// reply when the provider hands out every pending command).
// Thread-safety: called concurrently from request threads; reads cfg only.
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "server/config.h"

namespace server {

void handleGetRequest(const Config& cfg, platform::http::Request& req, platform::http::Response& res);
void handleDeviceCmdResponse(const Config& cfg, platform::http::Request& req, platform::http::Response& res);

}  // namespace server
