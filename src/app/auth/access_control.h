#pragma once
// Access control of the REST API: who may call which route for which tenant, how often a
// client may fail to authenticate, and the audit line of every change.
//
// With server.api.auth.enabled false (the default) every request is allowed and no token
// is looked at. With it true, a route's Need (role.h) decides:
//   - the health check is allowed without a token unless protect_health is set;
//   - a client address (the IP, port dropped) that has used up its allowance of failed
//     authentications (FailureLimiter) is rate limited, whatever it presents;
//   - no Authorization value, one that is not "Bearer <token>", or a token that no
//     entry holds: unauthenticated, counted as a failure of the address;
//   - a token whose role does not grant the Need, or whose tenants do not hold the
//     request's tenant: forbidden;
//   - otherwise allowed, on behalf of the token's principal.
// A failed authentication is logged at warning level as "API authentication failed" with
// "remote" (the address) and "reason"; the failure that uses up an address's allowance
// adds "API client blocked after repeated authentication failures" with "remote",
// "failures" and "retryAfter". The presented token never reaches a log line.
//
// Audit: one info line "API audit" per request that may change something (every method
// but GET), with "token" and "role" (when access control is on), "tenant", "method",
// "path", "status" and, when device commands were queued, "commandIds"; the same record
// also goes to the audit trail when one is given (audit_trail.h).
//
// ReplaceTokens swaps the token list for the one of a new configuration (a reload):
// requests decided from then on use it, one already decided keeps the principal it got.
// A list that TokenTable::FromConfig refuses changes nothing. Whether access control is
// on, and the health check's protection, stay as they were built.
//
// Thread-safety: Decide, Audit and ReplaceTokens may be called from any number of threads
// at once.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/auth/audit_trail.h"
#include "app/auth/failure_limiter.h"
#include "app/auth/role.h"
#include "app/auth/token_table.h"
#include "app/config/config.h"
#include "platform/base/duration.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/log/logger.h"

namespace app::auth {

enum class Outcome { kAllowed, kUnauthenticated, kForbidden, kRateLimited };

struct Decision {
  Outcome outcome = Outcome::kAllowed;
  // The caller, when its token was recognised (kAllowed with access control on,
  // kForbidden); kept alive by the decision across a ReplaceTokens.
  std::shared_ptr<const Principal> principal{};
  // kUnauthenticated: whether credentials were presented (and were malformed or unknown).
  bool credentialsPresented = false;
  // kRateLimited: how long the client must wait.
  platform::Duration retryAfter{0};
  // kForbidden: what the token lacks, for the reply ("role" or "tenant").
  std::string_view lacking{};
};

// What Decide needs to know of a request.
struct RequestFacts {
  std::string_view remoteAddr;  // "ip:port" or "[ip6]:port"
  std::string_view tenant;
  std::optional<std::string_view> authorization;  // the Authorization value, when sent
};

// What Audit writes of a request.
struct AuditEntry {
  std::string_view tenant;
  std::string_view method;
  std::string_view path;
  int status = 0;
  std::vector<std::string> commandIDs;
};

class AccessControl {
 public:
  // A configuration whose tokens TokenTable::FromConfig refuses (LoadConfig has refused
  // it before) leaves no token valid: every request that needs one is unauthenticated.
  // trail, when given, keeps the audit records beyond the log; clock gives their time and
  // the failure windows'.
  AccessControl(const config::APIAuthConfig& cfg, platform::log::Logger logger,
                std::shared_ptr<AuditTrail> trail = nullptr, FailureLimiterOptions limits = {},
                std::shared_ptr<const platform::Clock> clock = platform::SystemClock());

  bool Enabled() const { return enabled_; }
  Decision Decide(const RequestFacts& request, Need need);
  void Audit(const Decision& decision, const AuditEntry& entry) const;
  // The number of tokens now accepted, or why the list was refused (nothing changed).
  platform::Result<size_t> ReplaceTokens(const config::APIAuthConfig& cfg);

 private:
  // Logs the failure of address and counts it under client (FailureKey).
  Decision unauthenticated(std::string_view address, const std::string& client, bool presented,
                           std::string_view reason);
  std::shared_ptr<const TokenTable> tokens() const;

  const bool enabled_;
  const bool protectHealth_;
  mutable std::mutex tokensMu_;
  std::shared_ptr<const TokenTable> tokens_;  // GUARDED_BY(tokensMu_); never null
  const std::shared_ptr<AuditTrail> trail_;
  const std::shared_ptr<const platform::Clock> clock_;
  FailureLimiter failures_;
  platform::log::Logger logger_;
};

// The IP of an "ip:port" or "[ip6]:port" address, without brackets and port.
std::string_view ClientIP(std::string_view remoteAddr);
// What a client's failed authentications are counted under: an IPv4 address itself (also
// one written as an IPv4-mapped IPv6 address); for IPv6 the /64 network holding it
// ("2001:db8:1:2::/64"), since whoever holds one address of a /64 can use all of them;
// any other text as it is.
std::string FailureKey(std::string_view ip);

}  // namespace app::auth
