/*
 * Builds the wrappers that stand around a request's handler: each function returns a lambda that
 * owns the next handler and either calls it or answers in its place. Tenant resolution stores the
 * host name in req.ctx and access control reads it back from there, so the first has to run before
 * the second. Logging and auditing read res.status after the inner handler has returned, so they
 * report the status it left, refusals included.
 */
#include "app/api/middleware.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/api/response/response.h"
#include "app/service/queued_commands.h"
#include "model/context.h"
#include "server/hostname_context.h"

namespace app::api {

using platform::http::Request;
using platform::http::Response;

platform::http::Handler requestLogging(platform::http::Handler next, platform::log::Logger logger) {
  return [next = std::move(next), logger = std::move(logger)](Request& req, Response& res) {
    // A steady clock keeps the duration right when the system time is changed while the request
    // runs.
    const auto start = std::chrono::steady_clock::now();
    next(req, res);
    logger.Info()
        .Str("method", req.method)
        .Str("path", req.path)
        .Str("remote", req.remoteAddr)
        .Int("status", res.status)
        .Dur("duration", std::chrono::duration_cast<platform::Duration>(std::chrono::steady_clock::now() - start))
        .Msg("HTTP request");
  };
}

platform::http::Handler tenantResolution(platform::http::Handler next) {
  return [next = std::move(next)](Request& req, Response& res) {
    std::optional<std::string> tenant = server::tenantOf(req.host);
    if (!tenant) {
      response::RespondWithError(res, platform::http::kStatusBadRequest, response::kInvalidRequest,
                                 "Invalid host name");
      return;
    }
    platform::log::Default().Trace().Str("hostname", *tenant).Msg("Request processed with hostname context");
    // The move may leave the optional's string empty, so the trace line has to read it first. The
    // context must be replaced before next runs, as the handlers behind it look the tenant up
    // there.
    req.ctx = model::SetContextWithHostname(req.ctx, std::move(*tenant));
    next(req, res);
  };
}

namespace {

void refuse(const auth::Decision& decision, Response& res) {
  namespace http = platform::http;
  switch (decision.outcome) {
    case auth::Outcome::kRateLimited: {
      // Rounding up keeps a client from coming back too early: 1.2 s becomes 2. The lower bound of
      // 1 covers a wait that is already over, which would otherwise give 0 or a negative number.
      const auto seconds = std::chrono::ceil<std::chrono::seconds>(decision.retryAfter).count();
      res.header.Set("Retry-After", std::to_string(std::max<int64_t>(1, seconds)));
      response::RespondWithError(res, http::kStatusTooManyRequests, response::kTooManyRequests,
                                 "Too many failed authentication attempts; retry later");
      return;
    }
    case auth::Outcome::kUnauthenticated:
      res.header.Set("WWW-Authenticate", decision.credentialsPresented ? R"(Bearer error="invalid_token")" : "Bearer");
      response::RespondWithError(res, http::kStatusUnauthorized, response::kUnauthorized,
                                 decision.credentialsPresented ? "Invalid API token" : "API token required");
      return;
    case auth::Outcome::kForbidden:
      // A lacking value other than "role" gets the tenant message.
      response::RespondWithError(res, http::kStatusForbidden, response::kForbidden,
                                 decision.lacking == "role" ? "The token's role does not allow this request"
                                                            : "The token does not give access to this tenant");
      return;
    // Nothing is written here; accessControl calls refuse just for the other outcomes.
    case auth::Outcome::kAllowed:
      return;
  }
}

// The Authorization value: absent, the one value, or an empty (malformed) value for two.
std::optional<std::string_view> authorizationOf(const Request& req) {
  const std::vector<std::string_view> values = req.header.Values("Authorization");
  if (values.empty()) return std::nullopt;
  // An empty view differs from nullopt: it says that a value was sent, so a doubled header is not
  // taken for a missing one.
  return values.size() == 1 ? values.front() : std::string_view();
}

}  // namespace

platform::http::Handler accessControl(platform::http::Handler next, auth::Need need,
                                      std::shared_ptr<auth::AccessControl> access) {
  return [next = std::move(next), need, access = std::move(access)](Request& req, Response& res) {
    // Held as a string of its own because req.ctx may be replaced before the audit call at the end
    // needs the tenant.
    const std::string tenant = model::GetHostnameFromContext(req.ctx).first;
    const auth::Decision decision = access->Decide({req.remoteAddr, tenant, authorizationOf(req)}, need);
    // These two outcomes return before the audit step, so they leave no audit record here.
    if (decision.outcome == auth::Outcome::kRateLimited || decision.outcome == auth::Outcome::kUnauthenticated) {
      refuse(decision, res);
      return;
    }
    const bool audited = req.method != "GET";
    // queued is non-null exactly when audited is true, which is why the audit call can dereference
    // it unchecked. Keeping a share here lets the IDs be read after the handler is done; a
    // forbidden request leaves the list empty.
    auto queued = audited ? std::make_shared<service::QueuedCommands>() : nullptr;
    if (decision.outcome == auth::Outcome::kForbidden) {
      refuse(decision, res);
    } else {
      if (queued) req.ctx = service::WithQueuedCommands(req.ctx, queued);
      next(req, res);
    }
    if (audited) access->Audit(decision, {tenant, req.method, req.path, res.status, queued->IDs()});
  };
}

}  // namespace app::api
