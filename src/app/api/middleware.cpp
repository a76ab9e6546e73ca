#include "app/api/middleware.h"

#include <chrono>
#include <string>
#include <utility>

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
    const std::string_view cut = server::hostnameOf(req.host);
    std::string tenant = cut.empty() ? std::string("local") : std::string(cut);
    platform::log::Default().Trace().Str("hostname", tenant).Msg("Request processed with hostname context");
    req.ctx = model::SetContextWithHostname(req.ctx, std::move(tenant));
    next(req, res);
  };
}

}  // namespace app::api
