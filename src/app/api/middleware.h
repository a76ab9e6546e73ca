#pragma once
// The middleware of the REST API that sits between the CORS layer and the router:
//
//   requestLogging: runs the rest of the chain, then logs at info level "HTTP request"
//     with "method", "path" (the URL path without query), "remote" (the client's
//     "ip:port"), "status" (200 unless the handler set another) and "duration" (the time
//     until the handler returned; a streamed body is still being sent then).
//   tenantResolution: puts the request's tenant into its context under the host-name key,
//     derived from the Host value by server::tenantOf as the push endpoint does; a Host
//     value that names no tenant (too long) is answered 400 with the error envelope.
//     Logs "Request processed with hostname context" with "hostname" at trace level on
//     the process-wide default logger before passing on.
//
// Thread-safety: the returned handlers keep no state of their own and may run on any
// number of threads at once.
#include "platform/http/server.h"
#include "platform/log/logger.h"

namespace app::api {

platform::http::Handler requestLogging(platform::http::Handler next, platform::log::Logger logger);
platform::http::Handler tenantResolution(platform::http::Handler next);

}  // namespace app::api
