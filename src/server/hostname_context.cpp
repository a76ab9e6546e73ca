#include "server/hostname_context.h"

#include "model/context.h"
#include "platform/log/logger.h"

namespace server {

std::string_view hostnameOf(std::string_view host) { return host.substr(0, host.find(':')); }

platform::http::Handler wrapWithHostnameContext(platform::http::Handler next) {
  return [next = std::move(next)](platform::http::Request& req, platform::http::Response& res) {
    const std::string_view cut = hostnameOf(req.host);
    platform::log::Default().Debug().Str("hostname", cut).Msg("Extracted hostname from request URL");
    std::string tenant = cut.empty() ? std::string("local") : std::string(cut);
    req.ctx = model::SetContextWithHostname(req.ctx, tenant);
    next(req, res);
    platform::log::Default().Trace().Str("hostname", tenant).Msg("Request processed with hostname context");
  };
}

}  // namespace server
