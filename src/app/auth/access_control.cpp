/*
 * Decides whether an API request may go ahead and writes the audit record of its result. Decide
 * reduces the remote address to a failure key, asks the failure limiter about it, looks the bearer
 * token up in the current table and then checks role and tenant, stopping at the first refusal.
 * The resulting Decision carries the principal that Audit later names. The token table is shared
 * between requests and replaced as a whole under a mutex, so a request works with one table from
 * lookup to reply.
 */
#include "app/auth/access_control.h"

#include <arpa/inet.h>

#include <cstring>
#include <utility>

#include "app/auth/bearer.h"

namespace app::auth {

namespace {

std::shared_ptr<const TokenTable> tableOrNone(const config::APIAuthConfig& cfg, const platform::log::Logger& logger) {
  platform::Result<TokenTable> table = TokenTable::FromConfig(cfg);
  if (table) return std::make_shared<const TokenTable>(std::move(*table));
  // A refused list is reported only with access control on; otherwise Decide returns before it
  // looks at the table.
  if (cfg.Enabled) logger.Error().Err(table.error()).Msg("Invalid API tokens: no token is accepted");
  // An empty table instead of null lets Decide call Find without a check: every lookup then ends
  // as unknown token.
  return std::make_shared<const TokenTable>();
}

}  // namespace

std::string_view ClientIP(std::string_view remoteAddr) {
  if (remoteAddr.starts_with('[')) {
    // "[2001:db8::1]:8080" gives "2001:db8::1"; without a closing bracket the text is returned
    // whole.
    const size_t close = remoteAddr.find(']');
    return close == std::string_view::npos ? remoteAddr : remoteAddr.substr(1, close - 1);
  }
  const size_t colon = remoteAddr.rfind(':');
  return colon == std::string_view::npos ? remoteAddr : remoteAddr.substr(0, colon);
}

std::string FailureKey(std::string_view ip) {
  const std::string text(ip);
  in6_addr address{};
  // Plain IPv4 text does not parse as IPv6 and so is its own key, as is text that is no address.
  if (::inet_pton(AF_INET6, text.c_str(), &address) != 1) return text;
  char written[INET6_ADDRSTRLEN] = {};
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    return ::inet_ntop(AF_INET, &address.s6_addr[12], written, sizeof written) ? written : text;
  }
  // Clearing the last 8 of 16 bytes leaves the /64 network: 2001:db8:1:2:a:b:c:d is counted under
  // "2001:db8:1:2::/64".
  std::memset(&address.s6_addr[8], 0, 8);
  return ::inet_ntop(AF_INET6, &address, written, sizeof written) ? std::string(written) + "/64" : text;
}

// Members are initialised in the order the class declares them: tokens_ still reads logger before
// logger_ takes it over, and clock_ copies the clock before failures_ receives the moved pointer.
// Reordering the declarations could hand on a moved-from value.
AccessControl::AccessControl(const config::APIAuthConfig& cfg, platform::log::Logger logger,
                             std::shared_ptr<AuditTrail> trail, FailureLimiterOptions limits,
                             std::shared_ptr<const platform::Clock> clock)
    : enabled_(cfg.Enabled),
      protectHealth_(cfg.ProtectHealth),
      tokens_(tableOrNone(cfg, logger)),
      trail_(std::move(trail)),
      clock_(clock),
      failures_(limits, std::move(clock)),
      logger_(std::move(logger)) {}

std::shared_ptr<const TokenTable> AccessControl::tokens() const {
  // The lock covers only the pointer copy; the caller's copy keeps the table alive after a swap.
  std::lock_guard lock(tokensMu_);
  return tokens_;
}

platform::Result<size_t> AccessControl::ReplaceTokens(const config::APIAuthConfig& cfg) {
  platform::Result<TokenTable> table = TokenTable::FromConfig(cfg);
  if (!table) return table.error();
  auto replacement = std::make_shared<const TokenTable>(std::move(*table));
  // Taken before the swap, after which replacement holds the old table.
  const size_t count = replacement->size();
  // Parsing is done by now, so requests wait only for the swap. The lock is declared after
  // replacement and is released first, so an old table nobody else holds is destroyed outside the
  // mutex.
  std::lock_guard lock(tokensMu_);
  tokens_.swap(replacement);
  return count;
}

Decision AccessControl::unauthenticated(std::string_view address, const std::string& client, bool presented,
                                        std::string_view reason) {
  logger_.Warn().Str("remote", address).Str("reason", reason).Msg("API authentication failed");
  // A wait comes back just for the failure that reaches the limit, so the blocked warning is not
  // repeated for each request. That request is still answered as unauthenticated; the next one is
  // rate limited.
  if (std::optional<platform::Duration> wait = failures_.RecordFailure(client)) {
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
  const std::string client = FailureKey(address);
  // Checked before the token is read, so even a valid token is refused during the wait. Such a
  // refusal is not counted as another failure.
  if (std::optional<platform::Duration> wait = failures_.Blocked(client)) {
    return Decision{.outcome = Outcome::kRateLimited, .retryAfter = *wait};
  }
  if (!request.authorization) return unauthenticated(address, client, false, "no token");
  std::optional<std::string_view> token = BearerToken(*request.authorization);
  if (!token) return unauthenticated(address, client, true, "malformed Authorization header");
  const std::shared_ptr<const TokenTable> table = tokens();
  const Principal* found = table->Find(*token);
  if (found == nullptr) return unauthenticated(address, client, true, "unknown token");
  // The principal shares the table's lifetime, so a reload cannot pull it away.
  std::shared_ptr<const Principal> principal(table, found);
  // Role is tested before tenant, so a token lacking both is reported as lacking "role". Neither
  // refusal counts towards the failure limit, since the token itself was recognised.
  if (!Grants(principal->role, need.role)) {
    return Decision{.outcome = Outcome::kForbidden, .principal = principal, .lacking = "role"};
  }
  if (!principal->MayReach(request.tenant)) {
    return Decision{.outcome = Outcome::kForbidden, .principal = principal, .lacking = "tenant"};
  }
  return Decision{.principal = principal};
}

void AccessControl::Audit(const Decision& decision, const AuditEntry& entry) const {
  // Both views are empty without a principal, which also happens for rate limited and
  // unauthenticated requests. The name is viewed in place, so decision must outlive its use here.
  const std::string_view token = decision.principal ? std::string_view(decision.principal->name) : "";
  const std::string_view role = decision.principal ? RoleName(decision.principal->role) : "";
  platform::log::Event event = logger_.Info();
  if (decision.principal) event.Str("token", token).Str("role", role);
  event.Str("tenant", entry.tenant).Str("method", entry.method).Str("path", entry.path).Int("status", entry.status);
  if (!entry.commandIDs.empty()) event.Strs("commandIds", entry.commandIDs);
  event.Msg("API audit");
  if (trail_) {
    // The record owns its strings, because the trail may store it after the request's views are
    // gone.
    trail_->Record(AuditRecord{
        .time = clock_->Now().UTC(),
        .token = std::string(token),
        .role = std::string(role),
        .tenant = std::string(entry.tenant),
        .method = std::string(entry.method),
        .path = std::string(entry.path),
        .status = entry.status,
        .commandIds = entry.commandIDs,
    });
  }
}

}  // namespace app::auth
