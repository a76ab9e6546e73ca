#include "app/api/middleware.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "app/api/response/response.h"
#include "model/context.h"
#include "server/hostname_context.h"

namespace app::api {

using platform::http::Request;
using platform::http::Response;

platform::http::Handler requestLogging(platform::http::Handler next, platform::log::Logger logger) {
  return [next = std::move(next), logger = std::move(logger)](Request& req, Response& res) {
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
    req.ctx = model::SetContextWithHostname(req.ctx, std::move(*tenant));
    next(req, res);
  };
}

}  // namespace app::api
