#include "app/auth/access_control.h"

#include <utility>

#include "app/auth/bearer.h"

namespace app::auth {

namespace {

TokenTable tableOrNone(const config::APIAuthConfig& cfg, const platform::log::Logger& logger) {
  platform::Result<TokenTable> table = TokenTable::FromConfig(cfg);
  if (table) return std::move(*table);
  if (cfg.Enabled) logger.Error().Err(table.error()).Msg("Invalid API tokens: no token is accepted");
  return TokenTable();
}

}  // namespace

std::string_view ClientIP(std::string_view remoteAddr) {
  if (remoteAddr.starts_with('[')) {
    const size_t close = remoteAddr.find(']');
    return close == std::string_view::npos ? remoteAddr : remoteAddr.substr(1, close - 1);
  }
  const size_t colon = remoteAddr.rfind(':');
  return colon == std::string_view::npos ? remoteAddr : remoteAddr.substr(0, colon);
}

AccessControl::AccessControl(const config::APIAuthConfig& cfg, platform::log::Logger logger,
                             FailureLimiterOptions limits, std::shared_ptr<const platform::Clock> clock)
    : enabled_(cfg.Enabled),
      protectHealth_(cfg.ProtectHealth),
      tokens_(tableOrNone(cfg, logger)),
      failures_(limits, std::move(clock)),
      logger_(std::move(logger)) {}

Decision AccessControl::unauthenticated(std::string_view address, bool presented, std::string_view reason) {
  logger_.Warn().Str("remote", address).Str("reason", reason).Msg("API authentication failed");
  if (std::optional<platform::Duration> wait = failures_.RecordFailure(address)) {
    logger_.Warn()
        .Str("remote", address)
        .Int("failures", failures_.options().maxFailures)
        .Dur("retryAfter", *wait)
        .Msg("API client blocked after repeated authentication failures");
  }
  return Decision{.outcome = Outcome::kUnauthenticated, .credentialsPresented = presented};
}

Decision AccessControl::Decide(const RequestFacts& request, Need need) {
  if (!enabled_ || (need.health && !protectHealth_)) return Decision{};
  const std::string_view address = ClientIP(request.remoteAddr);
  if (std::optional<platform::Duration> wait = failures_.Blocked(address)) {
    return Decision{.outcome = Outcome::kRateLimited, .retryAfter = *wait};
  }
  if (!request.authorization) return unauthenticated(address, false, "no token");
  std::optional<std::string_view> token = BearerToken(*request.authorization);
  if (!token) return unauthenticated(address, true, "malformed Authorization header");
  const Principal* principal = tokens_.Find(*token);
  if (principal == nullptr) return unauthenticated(address, true, "unknown token");
  if (!Grants(principal->role, need.role)) {
    return Decision{.outcome = Outcome::kForbidden, .principal = principal, .lacking = "role"};
  }
  if (!principal->MayReach(request.tenant)) {
    return Decision{.outcome = Outcome::kForbidden, .principal = principal, .lacking = "tenant"};
  }
  return Decision{.principal = principal};
}

void AccessControl::Audit(const Decision& decision, const AuditEntry& entry) const {
  platform::log::Event event = logger_.Info();
  if (decision.principal != nullptr) {
    event.Str("token", decision.principal->name).Str("role", RoleName(decision.principal->role));
  }
  event.Str("tenant", entry.tenant).Str("method", entry.method).Str("path", entry.path).Int("status", entry.status);
  if (!entry.commandIDs.empty()) event.Strs("commandIds", entry.commandIDs);
  event.Msg("API audit");
}

}  // namespace app::auth
