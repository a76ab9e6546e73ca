// The API token settings as LoadConfig reads them: from the file, from a separate tokens
// file, from an environment variable, and refused when an entry cannot be right.
#include <gtest/gtest.h>

#include <string>

#include "app/auth/token_issue.h"
#include "app/auth/token_table.h"
#include "app/config/api_tokens.h"
#include "config_env.h"
#include "platform/config/yaml_document.h"
#include "platform/crypto/sha256.h"

namespace app::config {
namespace {

// The configuration holds the SHA-256 of a token rather than the token. Computing the hashes here
// gives the entries below well-formed 64-digit values.
const std::string kHashA = platform::crypto::Sha256Hex("token-a");
const std::string kHashB = platform::crypto::Sha256Hex("token-b");

TEST_F(ConfigEnvTest, TokensComeFromTheFileAndFromTheTokensFile) {
  // The asterisk is quoted because YAML reads a bare one as the start of an alias.
  const auto tokensFile = Write("secrets/tokens.yaml", "tokens:\n  - {name: b, sha256: " + kHashB +
                                                           ", role: admin, tenants: \"*\"}\n");
  const auto path = Write("config.yaml", "server:\n  api:\n    auth:\n      enabled: true\n"
                                         "      tokens_file: " + tokensFile.string() + "\n"
                                         "      tokens:\n"
                                         "        - name: a\n          sha256: " + kHashA + "\n"
                                         "          role: viewer\n          tenants: [Acme.Example, b.example]\n");
  platform::Result<Config> cfg = LoadConfig(path.string());
  ASSERT_TRUE(cfg.ok()) << cfg.error().Text();
  const APIAuthConfig& auth = cfg->Server.API.Auth;
  EXPECT_TRUE(auth.Enabled);
  EXPECT_FALSE(auth.ProtectHealth);
  // Entries from the configuration itself come first and those of the tokens file follow, although
  // tokens_file is the earlier key in the YAML. The single value "*" is read as a list of one, and
  // tenant names keep their capitals at this stage.
  const std::vector<APITokenConfig> expected = {
      {"a", kHashA, "viewer", {"Acme.Example", "b.example"}},
      {"b", kHashB, "admin", {"*"}},
  };
  EXPECT_EQ(auth.Tokens, expected);
}

TEST_F(ConfigEnvTest, EnvironmentVariablesSetEveryAuthKey) {
  SetEnv("ORVEXREST_SERVER.API.AUTH.ENABLED", "true");
  SetEnv("ORVEXREST_SERVER.API.AUTH.PROTECT_HEALTH", "true");
  // A list fits into one variable because its value is read as YAML flow text, the same form a
  // file may use.
  SetEnv("ORVEXREST_SERVER.API.AUTH.TOKENS", "[{name: a, sha256: " + kHashA + ", role: operator, tenants: [x, y]}]");
  const auto tokensFile = Write("t.yaml", "tokens: [{name: b, sha256: " + kHashB + ", role: viewer, tenants: [z]}]\n");
  SetEnv("ORVEXREST_SERVER.API.AUTH.TOKENS_FILE", tokensFile.string());
  // No file is named, and the fixture's new working and home directories hold no config.yaml, so
  // the settings come from the variables above.
  platform::Result<Config> cfg = LoadConfig("");
  ASSERT_TRUE(cfg.ok()) << cfg.error().Text();
  const APIAuthConfig& auth = cfg->Server.API.Auth;
  EXPECT_TRUE(auth.Enabled);
  EXPECT_TRUE(auth.ProtectHealth);
  // The order is the same as with a file: the tokens given directly, then those of the tokens
  // file.
  const std::vector<APITokenConfig> expected = {
      {"a", kHashA, "operator", {"x", "y"}},
      {"b", kHashB, "viewer", {"z"}},
  };
  EXPECT_EQ(auth.Tokens, expected);
}

TEST_F(ConfigEnvTest, TokenEntriesThatCannotBeRightStopTheStart) {
  struct Case {
    std::string tokens;  // YAML flow text of server.api.auth.tokens
    std::string error;
  };
  // Entries are counted from 1. The message adds the name where the role or the hash is at fault,
  // but not for an unknown key, even though that entry has a name. The last two cases have the
  // wrong shape: a list item that is no mapping, and a value that is no list.
  const Case cases[] = {
      {"[{name: a, sha256: " + kHashA + ", role: root, tenants: '*'}]",
       R"(unable to unmarshal config: server.api.auth.tokens: entry 1 ("a"): unknown role "root" (viewer, operator or admin))"},
      {"[{name: a, sha256: abc, role: admin, tenants: '*'}]",
       R"(unable to unmarshal config: server.api.auth.tokens: entry 1 ("a"): sha256 must be 64 hex digits (the SHA-256 of the token))"},
      {"[{name: '', sha256: " + kHashA + ", role: admin, tenants: '*'}]",
       "unable to unmarshal config: server.api.auth.tokens: entry 1: empty name"},
      {"[{name: a, sha256: " + kHashA + ", role: admin, tenant: '*'}]",
       R"(unable to unmarshal config: server.api.auth.tokens: entry 1: unknown key "tenant" (name, sha256, role, tenants))"},
      {"[plain]", "unable to unmarshal config: server.api.auth.tokens: entry 1: expected a mapping with name, sha256, "
                  "role and tenants"},
      {"just-text", "unable to unmarshal config: server.api.auth.tokens: expected a list of tokens"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tokens);
    const auto path = Write("config.yaml", "server: {api: {auth: {tokens: " + c.tokens + "}}}\n");
    platform::Result<Config> cfg = LoadConfig(path.string());
    ASSERT_FALSE(cfg.ok());
    // The full text is compared, so a change of wording in the loader has to be made here too.
    EXPECT_EQ(cfg.error().Text(), c.error);
  }

  // An absolute path, since the error repeats it exactly as the setting gave it.
  const auto missing = (Cwd() / "missing.yaml").string();
  const auto path = Write("config.yaml", "server: {api: {auth: {tokens_file: " + missing + "}}}\n");
  platform::Result<Config> cfg = LoadConfig(path.string());
  ASSERT_FALSE(cfg.ok());
  EXPECT_EQ(cfg.error().Text(), "unable to read API tokens file: open " + missing + ": cannot read the file");
}

TEST_F(ConfigEnvTest, AnIssuedEntryReadsBackAndAcceptsItsToken) {
  // The quotes and the colon in the name have a meaning in YAML, so the entry reads back equal
  // only if EntryYAML quotes and escapes them.
  auto issued = auth::IssueToken("night \"shift\": ops", "operator", {"Acme.Example", "b"});
  ASSERT_TRUE(issued.ok()) << issued.error().Text();
  // Each character carries 6 bits, and 256 / 6 is 42.67, so 43 characters are needed without
  // padding.
  EXPECT_GE(issued->token.size(), 43u);  // 256 bits in base64
  // Finding no character outside this set proves the URL-safe alphabet and the absence of "="
  // padding.
  EXPECT_EQ(issued->token.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // EntryYAML yields one list item, which becomes a complete tokens file once it stands under the
  // tokens key.
  const auto tokensFile = Write("tokens.yaml", "tokens:\n" + auth::EntryYAML(issued->entry));
  const auto path = Write("config.yaml", "server: {api: {auth: {tokens_file: " + tokensFile.string() + "}}}\n");
  platform::Result<Config> cfg = LoadConfig(path.string());
  ASSERT_TRUE(cfg.ok()) << cfg.error().Text();
  // Has to be fatal, because the next line indexes the first entry.
  ASSERT_EQ(cfg->Server.API.Auth.Tokens.size(), 1u);
  EXPECT_EQ(cfg->Server.API.Auth.Tokens[0], issued->entry);
  auto table = auth::TokenTable::FromConfig(cfg->Server.API.Auth);
  ASSERT_TRUE(table.ok());
  // The lookup takes the token itself while the table was built from an entry with only its hash,
  // so a match shows that the two belong together.
  const auth::Principal* p = table->Find(issued->token);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "night \"shift\": ops");
  // The entry was issued for "Acme.Example", so this also shows that the capitals of a tenant name
  // do not matter.
  EXPECT_TRUE(p->MayReach("acme.example"));

  // An empty tenant list stands for every tenant and is written out as "*" in the entry.
  auto everywhere = auth::IssueToken("all", "viewer", {});
  ASSERT_TRUE(everywhere.ok());
  EXPECT_EQ(everywhere->entry.Tenants, std::vector<std::string>{"*"});
  EXPECT_NE(everywhere->token, issued->token);
  // Issuing refuses an unknown role, as loading does, so such an entry is never handed out.
  EXPECT_FALSE(auth::IssueToken("x", "superuser", {}).ok());
}

}  // namespace
}  // namespace app::config
