/*
 * Checks the parts that a token decision is built from: reading a token out of an Authorization
 * value, finding its principal by hash, comparing roles, and telling whether a host is this
 * machine. A table is built from configuration as a whole, and one bad entry refuses it with a
 * message that names the entry. Most tests are lists of inputs with the exact result expected, so
 * a changed message or rule shows up as the row that differs.
 */
#include "app/auth/token_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/auth/bearer.h"
#include "app/auth/exposure.h"
#include "app/auth/role.h"
#include "platform/crypto/sha256.h"

namespace app::auth {
namespace {

// Takes the plain token and stores its hash, as the configuration does, so a test can present the
// same text later.
config::APITokenConfig Entry(std::string name, std::string_view token, std::string role,
                             std::vector<std::string> tenants = {"*"}) {
  return {std::move(name), platform::crypto::Sha256Hex(token), std::move(role), std::move(tenants)};
}

config::APIAuthConfig Auth(std::vector<config::APITokenConfig> tokens) {
  config::APIAuthConfig cfg;
  cfg.Enabled = true;
  cfg.Tokens = std::move(tokens);
  return cfg;
}

TEST(TokenTable, FindsThePrincipalOfAPresentedTokenByItsHash) {
  // The tenant has capitals, a trailing dot and a port, and must still match "acme.example" below.
  config::APITokenConfig upper = Entry("ops", "t-ops", "operator", {"Acme.Example.:8082", "b.example"});
  // Turns the hash into upper-case hex, which must find the same token as lower case does.
  for (char& c : upper.Sha256) c = static_cast<char>(toupper(c));
  auto table = TokenTable::FromConfig(Auth({Entry("ci", "t-ci", "viewer"), upper}));
  ASSERT_TRUE(table.ok()) << table.error().Text();
  EXPECT_EQ(table->size(), 2u);

  const Principal* ci = table->Find("t-ci");
  ASSERT_NE(ci, nullptr);
  EXPECT_EQ(ci->name, "ci");
  EXPECT_EQ(ci->role, Role::kViewer);
  // "*" reaches any tenant, even a name that appears nowhere in the configuration.
  EXPECT_TRUE(ci->MayReach("anything"));

  const Principal* ops = table->Find("t-ops");
  ASSERT_NE(ops, nullptr);
  EXPECT_EQ(ops->role, Role::kOperator);
  EXPECT_TRUE(ops->MayReach("acme.example"));  // normalised as request tenants are
  EXPECT_TRUE(ops->MayReach("b.example"));
  EXPECT_FALSE(ops->MayReach("c.example"));
  // A listed principal gets no tenant beyond its list, "local" included.
  EXPECT_FALSE(ops->MayReach("local"));

  // A token must match exactly: an empty one, one with a trailing space and one in other letter
  // case are all unknown.
  for (const std::string& wrong : {std::string(), std::string("t-ci "), std::string("T-CI"), platform::crypto::Sha256Hex("t-ci")}) {
    EXPECT_EQ(table->Find(wrong), nullptr) << wrong;  // the hash itself is no token
  }
}

TEST(TokenTable, RefusesEntriesThatCannotBeRight) {
  const std::string hash = platform::crypto::Sha256Hex("x");
  struct Case {
    std::vector<config::APITokenConfig> tokens;
    std::string error;
  };
  // Entries are counted from 1. Role names must be in lower case. One hash is a digit short, and
  // another has the full length but starts with "x", which is no hex digit. For repeated names or
  // hashes the later entry is blamed, and a repeated hash is refused even under another name and
  // role, since one token could then mean two principals.
  const Case cases[] = {
      {{{"", hash, "viewer", {"*"}}}, "entry 1: empty name"},
      {{{"a", hash, "root", {"*"}}}, R"(entry 1 ("a"): unknown role "root" (viewer, operator or admin))"},
      {{{"a", hash, "Admin", {"*"}}}, R"(entry 1 ("a"): unknown role "Admin" (viewer, operator or admin))"},
      {{{"a", hash.substr(1), "admin", {"*"}}}, R"(entry 1 ("a"): sha256 must be 64 hex digits (the SHA-256 of the token))"},
      {{{"a", "x" + hash.substr(1), "admin", {"*"}}}, R"(entry 1 ("a"): sha256 must be 64 hex digits (the SHA-256 of the token))"},
      {{{"a", hash, "admin", {}}}, R"(entry 1 ("a"): no tenants (a list of host names, or "*" for all))"},
      {{{"a", hash, "admin", {""}}}, R"(entry 1 ("a"): invalid tenant "")"},
      {{{"a", hash, "admin", {std::string(254, 'h')}}}, "entry 1 (\"a\"): invalid tenant \"" + std::string(254, 'h') + "\""},
      {{Entry("a", "1", "viewer"), Entry("a", "2", "viewer")}, R"(entry 2 ("a"): name used twice)"},
      {{Entry("a", "1", "viewer"), Entry("b", "1", "admin")}, R"(entry 2 ("b"): the same hash as "a")"},
  };
  for (const Case& c : cases) {
    auto table = TokenTable::FromConfig(Auth(c.tokens));
    ASSERT_FALSE(table.ok()) << c.error;
    // The full text is compared because it is what tells an operator which entry to correct.
    EXPECT_EQ(table.error().Text(), c.error);
  }
}

TEST(Roles, EachGrantsWhatTheOneBeforeGrants) {
  EXPECT_EQ(ParseRole("viewer"), Role::kViewer);
  EXPECT_EQ(ParseRole("operator"), Role::kOperator);
  EXPECT_EQ(ParseRole("admin"), Role::kAdmin);
  EXPECT_EQ(ParseRole("ADMIN"), std::nullopt);
  EXPECT_EQ(ParseRole(""), std::nullopt);
  const Role all[] = {Role::kViewer, Role::kOperator, Role::kAdmin};
  // Every pair of roles is tried. A role grants itself and those before it, so an operator may do
  // what a viewer may but not what an admin may. This ties the order of the enum values to their
  // meaning, and reordering them would change who is allowed what.
  for (Role held : all) {
    EXPECT_EQ(ParseRole(RoleName(held)), held);
    for (Role needed : all) EXPECT_EQ(Grants(held, needed), static_cast<int>(held) >= static_cast<int>(needed));
  }
}

TEST(BearerToken, TakesTheTokenOfWellFormedValuesOnly) {
  // The scheme matches in any letter case and may be followed by several spaces. "=" may stand
  // only at the end of a token, and a space or tab inside or after it refuses the whole value. A
  // token of exactly kMaxTokenBytes is accepted, and one byte more is not.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Bearer abc", "abc"},
      {"bearer abc", "abc"},
      {"BEARER   a-b.c_d~e+f/g==", "a-b.c_d~e+f/g=="},
      {"Bearer", std::nullopt},
      {"Bearer ", std::nullopt},
      {"Bearerabc", std::nullopt},
      {"Basic YWJjOmRlZg==", std::nullopt},
      {"Bearer a b", std::nullopt},
      {"Bearer abc ", std::nullopt},
      {"Bearer =abc", std::nullopt},
      {"Bearer ab=c", std::nullopt},
      {"Bearer a\tb", std::nullopt},
      {"Bearer " + std::string(kMaxTokenBytes, 'a'), std::string(kMaxTokenBytes, 'a')},
      {"Bearer " + std::string(kMaxTokenBytes + 1, 'a'), std::nullopt},
  };
  for (const auto& [value, token] : cases) {
    std::optional<std::string_view> got = BearerToken(value);
    // The view is copied into a string so that both sides have the same optional type and "no
    // token" compares as well.
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, token) << value;
  }
}

TEST(IsLoopbackHost, OnlyAddressesOfThisMachine) {
  for (const char* host : {"127.0.0.1", "127.8.9.10", "::1", "[::1]", "localhost", "LocalHost"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  for (const char* host : {"", "0.0.0.0", "::", "[::]", "10.0.0.1", "128.0.0.1", "example.com", "127.0.0.1.nip.io"}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

}  // namespace
}  // namespace app::auth
