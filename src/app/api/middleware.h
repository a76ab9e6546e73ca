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
//   accessControl: put in front of each route's handler with the route's Need (routes.cpp),
//     behind tenant resolution. Asks auth::AccessControl and answers in the error
//     envelope: 401 "Unauthorized" with WWW-Authenticate: Bearer (plus error="invalid_token"
//     when a malformed or unknown token was presented; two Authorization fields count as
//     malformed), 403 "Forbidden" (role or tenant), 429 "Too many requests" with
//     Retry-After in whole seconds. An allowed request goes to the handler; every request
//     but a GET that got past authentication is then audited, with the IDs of the device
//     commands it queued (service::QueuedCommands).
//
// Thread-safety: the returned handlers keep no state of their own (the access control
// synchronises itself) and may run on any number of threads at once.
#include <memory>

#include "app/auth/access_control.h"
#include "platform/http/server.h"
#include "platform/log/logger.h"

namespace app::api {

platform::http::Handler requestLogging(platform::http::Handler next, platform::log::Logger logger);
platform::http::Handler tenantResolution(platform::http::Handler next);
platform::http::Handler accessControl(platform::http::Handler next, auth::Need need,
                                      std::shared_ptr<auth::AccessControl> access);

}  // namespace app::api
