#pragma once
// The route table of the REST API, registered in order, each path with one method. The
// six integration routes follow only when the handler set has an integration manager.
// On the server's worker pool run the handlers whose work grows with the request or the
// response: the streamed lists (devices, users, a user's fingerprints, workcodes, punches),
// the user and workcode bodies (POST and PUT), the audit trail (a database query) and the
// integration routes (they query the HR system); the rest run inline on the I/O threads.
//
// Thread-safety: call once, before serving. The handler set must outlive the router.
#include <memory>

#include "app/api/handlers/server.h"
#include "app/auth/access_control.h"
#include "platform/http/router.h"

namespace app::api {

// access defaults to access control off, auditing on the process-wide default logger.
void registerRoutes(platform::http::Router& router, handlers::Server& h,
                    const std::shared_ptr<auth::AccessControl>& access =
                        std::make_shared<auth::AccessControl>(config::APIAuthConfig{}, platform::log::Default()));

}  // namespace app::api
