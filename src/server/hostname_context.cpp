/*
 * Derives the tenant in two steps, name extraction and then the length check, and wraps a handler
 * so that it runs only once the tenant is in the request's context.
 */
#include "server/hostname_context.h"

#include "model/context.h"
#include "platform/base/strings.h"
#include "platform/http/response.h"
#include "platform/log/logger.h"

namespace server {

std::string hostnameOf(std::string_view host) {
  // A "[" with no "]" leaves close at npos, so the value is cut at its first colon: "[::1" gives
  // "[".
  const size_t close = host.starts_with('[') ? host.find(']') : std::string_view::npos;
  std::string name =
      platform::ToLowerASCII(close != std::string_view::npos ? host.substr(0, close + 1) : host.substr(0, host.find(':')));
  if (name.ends_with('.')) name.pop_back();
  return name;
}

std::optional<std::string> tenantOf(std::string_view host) {
  std::string name = hostnameOf(host);
  // Measured after the port and trailing dot are gone, so neither counts towards the limit.
  if (name.size() > kMaxHostnameBytes) return std::nullopt;
  if (name.empty()) return std::string("local");
  return name;
}

platform::http::Handler wrapWithHostnameContext(platform::http::Handler next) {
  return [next = std::move(next)](platform::http::Request& req, platform::http::Response& res) {
    if (auto ev = platform::log::Default().Debug(); ev.Enabled()) {
      ev.Str("hostname", hostnameOf(req.host)).Msg("Extracted hostname from request URL");
    }
    std::optional<std::string> tenant = tenantOf(req.host);
    if (!tenant) {
      platform::http::WriteError(res, 400, "Invalid host name");
      return;
    }
    // Must come before next, which reads the tenant from req.ctx.
    req.ctx = model::SetContextWithHostname(req.ctx, *tenant);
    next(req, res);
    platform::log::Default().Trace().Str("hostname", *tenant).Msg("Request processed with hostname context");
  };
}

}  // namespace server
