/*
 * Checks how a request is allowed or refused from its bearer token, the role it needs, its tenant
 * and its remote address. A token is looked up by its SHA-256 hash, then its tenants and role are
 * compared with the request, and failed attempts are counted per address until that address is
 * blocked for the rest of a time window. The fixture's tests drive this window with a manual clock
 * and read the log through a capture writer, so no test waits for real time. The token list can be
 * swapped while decisions run, and the decisions already made keep their principal.
 */
#include "app/auth/access_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/auth/failure_limiter.h"
#include "platform/crypto/sha256.h"
#include "platform/log/capture_writer.h"

namespace app::auth {
namespace {

using namespace std::chrono_literals;

// Two tokens cover the two limits: "view" reaches all tenants through "*" but may only read, and
// "acme-ops" may operate but only for acme.example. The configuration holds hashes, so the tests
// present the plain text, such as "v-token".
config::APIAuthConfig Auth(bool enabled = true, bool protectHealth = false) {
  config::APIAuthConfig cfg;
  cfg.Enabled = enabled;
  cfg.ProtectHealth = protectHealth;
  cfg.Tokens = {{"view", platform::crypto::Sha256Hex("v-token"), "viewer", {"*"}},
                {"acme-ops", platform::crypto::Sha256Hex("o-token"), "operator", {"acme.example"}}};
  return cfg;
}

// The order of the members matters: they are initialised as declared, and access_ takes both the
// logger and the clock. Three failures within 60 seconds block an address.
class AccessControlTest : public testing::Test {
 protected:
  std::shared_ptr<platform::ManualClock> clock_ =
      std::make_shared<platform::ManualClock>(platform::Time::FromUnix(1'700'000'000));
  std::pair<platform::log::Logger, std::shared_ptr<platform::log::CaptureWriter>> log_ =
      platform::log::NewCaptureLogger();
  AccessControl access_{Auth(), log_.first, nullptr,
                        FailureLimiterOptions{.maxFailures = 3, .window = 60s, .maxAddresses = 8}, clock_};

  // The defaults describe a plain read for acme.example from one address, so a test names only
  // what it changes. Calls that leave out the remote share one failure count.
  Decision Decide(std::optional<std::string_view> authorization, Need need = kView,
                  std::string_view tenant = "acme.example", std::string_view remote = "10.0.0.1:5000") {
    return access_.Decide({remote, tenant, authorization}, need);
  }
};

TEST_F(AccessControlTest, DecidesByTokenRoleAndTenant) {
  struct Case {
    std::optional<std::string_view> authorization;
    Need need;
    std::string_view tenant;
    Outcome outcome;
    bool presented;
  };
  // Each token appears with a request it may make and with ones it may not. A known token that
  // lacks the role or tenant is forbidden; a missing or unknown token is unauthenticated. The
  // health check passes without a token because this configuration does not protect it.
  const Case cases[] = {
      {"Bearer v-token", kView, "acme.example", Outcome::kAllowed, true},
      {"Bearer v-token", kView, "other", Outcome::kAllowed, true},
      {"Bearer v-token", kOperate, "acme.example", Outcome::kForbidden, true},
      {"Bearer o-token", kOperate, "acme.example", Outcome::kAllowed, true},
      {"Bearer o-token", kView, "acme.example", Outcome::kAllowed, true},
      {"Bearer o-token", kAdminister, "acme.example", Outcome::kForbidden, true},
      {"Bearer o-token", kView, "other", Outcome::kForbidden, true},
      {std::nullopt, kHealthCheck, "acme.example", Outcome::kAllowed, false},
      {std::nullopt, kView, "acme.example", Outcome::kUnauthenticated, false},
      {"Bearer nope", kView, "acme.example", Outcome::kUnauthenticated, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.authorization.value_or("(none)")) + " " + std::string(c.tenant));
    // One hour is far beyond the 60-second window, so a failure in one row cannot block a later
    // one.
    clock_->Advance(1h);  // a fresh allowance for every case
    const Decision d = Decide(c.authorization, c.need, c.tenant);
    EXPECT_EQ(d.outcome, c.outcome);
    // Whether a token was presented tells a missing one from a wrong one, and is compared only for
    // this outcome.
    if (c.outcome == Outcome::kUnauthenticated) {
      EXPECT_EQ(d.credentialsPresented, c.presented);
    }
    // A refused but known client is still identified, so the caller can tell who was turned away.
    if (c.outcome == Outcome::kForbidden) {
      EXPECT_NE(d.principal, nullptr);
    }
  }
  // The two forbidden cases are told apart: acme-ops fails on the tenant although viewing is
  // within its role, and "view" fails on the role although it reaches the tenant.
  EXPECT_EQ(Decide("Bearer o-token", kView, "other").lacking, "tenant");
  EXPECT_EQ(Decide("Bearer v-token", kOperate).lacking, "role");
}

TEST_F(AccessControlTest, ReplacedTokensDecideFromThenOnAndARefusedListChangesNothing) {
  // Kept across the replacement below to show that its principal outlives the list it came from.
  const Decision before = Decide("Bearer o-token", kOperate);
  ASSERT_EQ(before.outcome, Outcome::kAllowed);

  config::APIAuthConfig renewed = Auth();
  renewed.Tokens = {{"admin", platform::crypto::Sha256Hex("a-token"), "admin", {"*"}}};
  const platform::Result<size_t> replaced = access_.ReplaceTokens(renewed);
  ASSERT_TRUE(replaced.ok());
  // The result holds the number of tokens now in force.
  EXPECT_EQ(*replaced, 1u);
  EXPECT_EQ(Decide("Bearer a-token", kAdminister).outcome, Outcome::kAllowed);
  // The new list replaces the old one and is not added to it, so the former token stops working
  // with the next decision.
  EXPECT_EQ(Decide("Bearer o-token").outcome, Outcome::kUnauthenticated);
  EXPECT_EQ(before.principal->name, "acme-ops");  // a decision keeps its principal

  // The first entry is still valid, but the repeated name refuses the list as a whole. The a-token
  // goes on working from the list in force, and the b-token is never taken in.
  renewed.Tokens.push_back({"admin", platform::crypto::Sha256Hex("b-token"), "viewer", {"*"}});
  EXPECT_FALSE(access_.ReplaceTokens(renewed).ok());  // a name used twice
  EXPECT_EQ(Decide("Bearer a-token", kAdminister).outcome, Outcome::kAllowed);
  EXPECT_EQ(Decide("Bearer b-token").outcome, Outcome::kUnauthenticated);
}

TEST_F(AccessControlTest, OffAllowsEverythingAndProtectedHealthNeedsAToken) {
  AccessControl off(Auth(false), log_.first);
  EXPECT_EQ(off.Decide({"10.0.0.1:1", "t", std::nullopt}, kAdminister).outcome, Outcome::kAllowed);
  // When the control is off the token is not looked up, so even a wrong one is allowed and there
  // is no principal. Callers must be ready for null on an allowed decision.
  EXPECT_EQ(off.Decide({"10.0.0.1:1", "t", "Bearer nope"}, kAdminister).principal, nullptr);
  // With protected health, the check that passed without a token above now needs one, and a
  // viewer's token is enough.
  AccessControl guarded(Auth(true, true), log_.first);
  EXPECT_EQ(guarded.Decide({"10.0.0.1:1", "t", std::nullopt}, kHealthCheck).outcome, Outcome::kUnauthenticated);
  EXPECT_EQ(guarded.Decide({"10.0.0.1:1", "t", "Bearer v-token"}, kHealthCheck).outcome, Outcome::kAllowed);
}

TEST_F(AccessControlTest, AnAddressThatFailsTooOftenWaitsForItsWindowWhateverItPresents) {
  // The third failure still answers as unauthenticated; the block applies from the next request
  // on. That makes three failure entries but a single entry for the block.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Decide("Bearer guess").outcome, Outcome::kUnauthenticated);
  EXPECT_EQ(log_.second->Count("API authentication failed"), 3u);
  ASSERT_EQ(log_.second->Count("API client blocked after repeated authentication failures"), 1u);
  const auto blocked = log_.second->WithMessage("API client blocked after repeated authentication failures")[0];
  EXPECT_EQ(blocked.level, platform::log::Level::kWarn);
  // The address is logged without its port, the form in which failures are counted.
  EXPECT_EQ(blocked.Field("remote"), "10.0.0.1");

  clock_->Advance(20s);
  const Decision limited = Decide("Bearer v-token");  // even a valid token
  EXPECT_EQ(limited.outcome, Outcome::kRateLimited);
  // The failures all happened at the start of the window, so after 20 of its 60 seconds 40 remain.
  EXPECT_EQ(limited.retryAfter, 40s);
  // A new port on the same address does not escape the block, while the two other addresses below
  // are not affected.
  EXPECT_EQ(Decide("Bearer v-token", kView, "acme.example", "10.0.0.1:6001").outcome, Outcome::kRateLimited);
  EXPECT_EQ(Decide("Bearer v-token", kView, "acme.example", "10.0.0.2:5000").outcome, Outcome::kAllowed);
  EXPECT_EQ(Decide("Bearer v-token", kView, "acme.example", "[::1]:5000").outcome, Outcome::kAllowed);

  // 20 and 40 seconds complete the window, and the same token is accepted again.
  clock_->Advance(40s);
  EXPECT_EQ(Decide("Bearer v-token").outcome, Outcome::kAllowed);
  EXPECT_EQ(log_.second->Count("API authentication failed"), 3u);  // the limited ones are not logged one by one
  // The token that was presented must not reach the log in any entry.
  EXPECT_EQ(log_.second->AllText().find("guess"), std::string::npos);
}

TEST(FailureLimiter, ForgetsTheOldestAddressesBeyondItsBound) {
  auto clock = std::make_shared<platform::ManualClock>(platform::Time::FromUnix(1'700'000'000));
  FailureLimiter limiter({.maxFailures = 2, .window = 60s, .maxAddresses = 3}, clock);
  // Below the limit of two, RecordFailure returns nothing. The failure that reaches it returns the
  // waiting time, which lets the caller report the block once.
  EXPECT_EQ(limiter.RecordFailure("a"), std::nullopt);
  EXPECT_EQ(limiter.RecordFailure("a"), 60s);  // used up: reported once
  EXPECT_EQ(limiter.Blocked("a"), 60s);
  for (const char* other : {"b", "c"}) (void)limiter.RecordFailure(other);
  // With "a" this fills the bound of three addresses.
  EXPECT_EQ(limiter.size(), 3u);
  (void)limiter.RecordFailure("a");  // "a" is the most recent again; "b" is now the oldest
  (void)limiter.RecordFailure("d");
  // "d" pushed out "b", leaving "c", "a" and "d".
  EXPECT_EQ(limiter.size(), 3u);
  // Recording another failure for "a" kept its block and also saved it from being the one
  // forgotten.
  EXPECT_TRUE(limiter.Blocked("a"));
  (void)limiter.RecordFailure("b");  // "b" was forgotten: this is its first failure
  // Had the earlier failure still counted, this would be the second of two and "b" would be
  // blocked.
  EXPECT_EQ(limiter.Blocked("b"), std::nullopt);
  EXPECT_EQ(limiter.size(), 3u);

  clock->Advance(60s);  // a new window
  EXPECT_EQ(limiter.Blocked("a"), std::nullopt);
  // The count starts again at one, so this failure does not use up the allowance.
  EXPECT_EQ(limiter.RecordFailure("a"), std::nullopt);
}

// Requests decided while a reload swaps the token list: each sees the old list or the new
// one whole, and a principal stays valid for as long as its decision lives.
TEST(AccessControlConcurrency, DecisionsGoOnWhileTheTokensAreReplaced) {
  // Builds a list with a single token, so at any moment just one of the two tokens tried below is
  // valid.
  const auto only = [](const char* name, const char* token) {
    config::APIAuthConfig cfg = Auth();
    cfg.Tokens = {{name, platform::crypto::Sha256Hex(token), "viewer", {"*"}}};
    return cfg;
  };
  // All the threads share one address and fail often, so the limit is set very high to keep rate
  // limiting out of the outcomes.
  AccessControl access(only("a", "a-token"), platform::log::Logger(), nullptr,
                       FailureLimiterOptions{.maxFailures = 1'000'000, .window = 60s, .maxAddresses = 8});
  std::atomic<bool> done{false};
  std::vector<std::thread> deciders;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    // The loop variable is copied because it changes while the thread runs. The rest is shared by
    // reference and outlives the threads, which are joined before the test ends.
    deciders.emplace_back([&, t] {
      const std::string token = t % 2 == 0 ? "Bearer a-token" : "Bearer b-token";
      while (!done.load()) {
        const Decision d = access.Decide({"10.0.0.1:1", "acme.example", token}, kView);
        // Either outcome is right, depending on which list is in force, but an allowed token must
        // come with its own principal. "Bearer " has seven characters, so the character at
        // position 7 is "a" or "b", which is also the principal's name.
        const bool right = d.outcome == Outcome::kUnauthenticated ||
                           (d.outcome == Outcome::kAllowed && d.principal->name == token.substr(7, 1));
        if (!right) wrong.fetch_add(1);
      }
    });
  }
  // The start list holds "a", so beginning with "b" makes every round a real change.
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(access.ReplaceTokens(i % 2 == 0 ? only("b", "b-token") : only("a", "a-token")).ok());
  }
  // Must come before the joins, because the threads loop until they see it.
  done.store(true);
  for (std::thread& t : deciders) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(FailureKey, CountsAnIPv6ClientByItsNetwork) {
  struct Case {
    const char* ip;
    const char* key;
  };
  // An IPv6 address is cut to its first four groups, so the two addresses in 2001:db8:1:2 share
  // one key. An IPv4 address written in IPv6 form counts as the plain IPv4 address, and text that
  // is not an address is its own key.
  const Case cases[] = {
      {"10.1.2.3", "10.1.2.3"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"::1", "::/64"},
      {"::ffff:10.1.2.3", "10.1.2.3"},
      {"not an address", "not an address"},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureKey(c.ip), c.key) << c.ip;
}

TEST_F(AccessControlTest, AnIPv6ClientCannotSpreadItsFailuresOverItsNetwork) {
  // Three different addresses with one failure each add up to the limit of three, because they
  // share the network 2001:db8::/64.
  for (const char* ip : {"[2001:db8::1]:1", "[2001:db8::2]:1", "[2001:db8::3]:1"}) {
    EXPECT_EQ(Decide("Bearer guess", kView, "acme.example", ip).outcome, Outcome::kUnauthenticated);
  }
  EXPECT_EQ(Decide("Bearer v-token", kView, "acme.example", "[2001:db8::ffff]:1").outcome, Outcome::kRateLimited);
  // The fourth group is 1 instead of 0, so this is another network with its own count.
  EXPECT_EQ(Decide("Bearer v-token", kView, "acme.example", "[2001:db8:0:1::1]:1").outcome, Outcome::kAllowed);
}

TEST(ClientIP, DropsThePortAndBrackets) {
  EXPECT_EQ(ClientIP("10.1.2.3:8082"), "10.1.2.3");
  EXPECT_EQ(ClientIP("[2001:db8::1]:8082"), "2001:db8::1");
  // An address without a port comes back unchanged.
  EXPECT_EQ(ClientIP("10.1.2.3"), "10.1.2.3");
}

}  // namespace
}  // namespace app::auth
