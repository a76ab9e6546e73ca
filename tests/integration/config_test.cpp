/*
 * Tests the provider's settings in two separate steps, decoding from JSON and validating the
 * decoded values. The validation cases start from an accepted configuration, change it and compare
 * the exact error text. The decoding cases send JSON through Decode() into a new ProviderConfig
 * and compare either the fields or the error. Decoding judges only the shape and range of the
 * values that are present, so an incomplete document decodes without error; required settings, the
 * mode and the duration texts are left to Validate().
 */
#include "integration/config.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>

namespace hrprovider {
namespace {

// Sets just what cloud mode demands. The "valid cloud" case leaves it unchanged, which shows that
// the errors of the other cases come from their own change and not from this baseline.
ProviderConfig Valid() {
  ProviderConfig cfg;
  cfg.Mode = "cloud";
  cfg.Client.DBHost = "db.internal";
  cfg.Client.DBNameTemplate = "hr_{tenant}";
  return cfg;
}

// This overload of boost::json::parse throws on malformed JSON, so a typing slip in a test's
// literal ends that test with an exception. The Error returned is therefore the decoder's own.
platform::Error Decode(const std::string& json, ProviderConfig& out) {
  return DecodeProviderConfig(boost::json::parse(json), out);
}

// Several cases break two settings at once to pin which one is reported. With mode "edge" and no
// host, for example, the error names the mode, so moving a check inside Validate() changes the
// outcome here.
TEST(ProviderConfigValidate, ChecksInOrderWithExactTexts) {
  struct Case {
    const char* name;
    // A plain function pointer: the lambdas in the table convert to it only as long as they
    // capture nothing.
    void (*change)(ProviderConfig&);
    // A text that ends in a space is just the beginning of the expected error, because the
    // duration parser's reason comes after it.
    const char* want;  // empty: accepted
  };
  const Case cases[] = {
      {"valid cloud", [](ProviderConfig&) {}, ""},
      {"mode is case-sensitive", [](ProviderConfig& c) { c.Mode = "Local"; },
       "invalid mode 'Local', must be 'local' or 'cloud'"},
      {"empty mode", [](ProviderConfig& c) { c.Mode = ""; }, "invalid mode '', must be 'local' or 'cloud'"},
      {"mode checked before host", [](ProviderConfig& c) { c.Mode = "edge"; c.Client.DBHost = ""; },
       "invalid mode 'edge', must be 'local' or 'cloud'"},
      {"local needs a default tenant", [](ProviderConfig& c) { c.Mode = "local"; },
       "default_tenant_id is required in 'local' mode"},
      {"local with default tenant", [](ProviderConfig& c) { c.Mode = "local"; c.DefaultTenantID = "acme"; }, ""},
      {"cloud needs no default tenant", [](ProviderConfig& c) { c.DefaultTenantID = ""; }, ""},
      {"default tenant checked before host",
       [](ProviderConfig& c) { c.Mode = "local"; c.Client.DBHost = ""; },
       "default_tenant_id is required in 'local' mode"},
      {"missing host", [](ProviderConfig& c) { c.Client.DBHost = ""; c.Client.DBNameTemplate = ""; },
       "db_host is required"},
      {"missing template", [](ProviderConfig& c) { c.Client.DBNameTemplate = ""; }, "db_name_template is required"},
      {"bad connect timeout", [](ProviderConfig& c) { c.Client.DBConnectTimeout = "5"; },
       "invalid duration format for db_connect_timeout ('5'): "},
      {"bad max lifetime", [](ProviderConfig& c) { c.Client.DBConnMaxLifetime = "1 h"; },
       "invalid duration format for db_conn_max_lifetime ('1 h'): "},
      {"bad push timeout", [](ProviderConfig& c) { c.Client.LogPushTimeout = "abc"; },
       "invalid duration format for log_push_timeout ('abc'): "},
      {"bad retry delay", [](ProviderConfig& c) { c.Client.LogPushRetryDelay = "5x"; },
       "invalid duration format for log_push_retry_delay ('5x'): "},
      {"durations checked in order",
       [](ProviderConfig& c) { c.Client.LogPushRetryDelay = "x"; c.Client.DBConnMaxLifetime = "y"; },
       "invalid duration format for db_conn_max_lifetime ('y'): "},
      {"good durations",
       [](ProviderConfig& c) {
         // The four accepted forms differ on purpose: a whole number, two units in a row, a
         // fraction and milliseconds.
         c.Client.DBConnectTimeout = "5s";
         c.Client.DBConnMaxLifetime = "1h30m";
         c.Client.LogPushTimeout = "1.5s";
         c.Client.LogPushRetryDelay = "250ms";
       },
       ""},
      {"nothing else is checked",
       [](ProviderConfig& c) {
         // A negative port, an unknown method and a negative retry count all pass, so code that
         // receives a validated configuration cannot take these to be in range.
         c.Client.DBPort = -1;
         c.Client.LogPushMethod = "BREW";
         c.Client.LogPushRetryCount = -3;
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that one case's change does not carry over into the next.
    ProviderConfig cfg = Valid();
    c.change(cfg);
    platform::Error err = cfg.Validate();
    if (*c.want == '\0') {
      EXPECT_FALSE(err) << err.Text();
      continue;
    }
    // A fatal check: if a case is accepted by mistake, the test ends here and the cases after it
    // do not run.
    ASSERT_TRUE(err);
    const std::string want = c.want;
    // back() needs a text that is not empty; the empty ones have already left through the continue
    // above.
    if (want.back() == ' ') {
      // A duration error: the parser's reason follows and stays reachable as the cause.
      EXPECT_EQ(err.Text().substr(0, want.size()), want) << err.Text();
      // Fatal, since the next line reads the text of this cause.
      ASSERT_TRUE(err.Unwrap());
      EXPECT_EQ(err.Text(), want + err.Unwrap().Text());
    } else {
      EXPECT_EQ(err.Text(), want);
    }
  }
}

// The document holds a value for each field compared below, plus "unknown_setting", which must be
// ignored and not turned into an error.
TEST(DecodeProviderConfig, ReadsEverySettingByItsJsonName) {
  ProviderConfig cfg;
  ASSERT_FALSE(Decode(R"({
    "mode": "local", "default_tenant_id": "acme", "tenant_pattern": "^[a-z]+$",
    "db_host": "db", "db_port": 3307, "db_user": "reader", "db_pass": "s3cret",
    "db_name_template": "hr_{tenant}", "db_connect_timeout": "5s", "db_max_open_conns": 20,
    "db_max_idle_conns": 4, "db_conn_max_lifetime": "1h", "log_push_url_template": "https://{tenant}.hr/api",
    "log_push_method": "PUT", "log_push_headers": {"x-api-key": "k1", "authorization": "Bearer t"},
    "log_push_timeout": "10s", "log_push_batch_size": 50, "log_push_retry_count": 2,
    "log_push_retry_delay": "1s", "stamp_table_name": "stamps", "unknown_setting": [1, 2]
  })", cfg));

  EXPECT_EQ(cfg.Mode, "local");
  EXPECT_EQ(cfg.DefaultTenantID, "acme");
  EXPECT_EQ(cfg.TenantPattern, "^[a-z]+$");
  calvix::ClientConfig want;
  want.DBHost = "db";
  want.DBPort = 3307;
  want.DBUser = "reader";
  want.DBPass = "s3cret";
  want.DBNameTemplate = "hr_{tenant}";
  want.DBConnectTimeout = "5s";
  want.DBMaxOpenConns = 20;
  want.DBMaxIdleConns = 4;
  want.DBConnMaxLifetime = "1h";
  want.LogPushURLTemplate = "https://{tenant}.hr/api";
  want.LogPushMethod = "PUT";
  // The JSON names these two headers in the opposite order, so the order in the document must not
  // matter to the result.
  want.LogPushHeaders = {{"authorization", "Bearer t"}, {"x-api-key", "k1"}};
  want.LogPushTimeout = "10s";
  want.LogPushBatchSize = 50;
  want.LogPushRetryCount = 2;
  want.LogPushRetryDelay = "1s";
  want.StampTableName = "stamps";
  const calvix::ClientConfig& got = cfg.Client;
  // One comparison over references to all the listed fields. A new setting has to be added to the
  // JSON, to want and to both lists, or it goes untested without any failure.
  EXPECT_EQ(std::tie(got.DBHost, got.DBPort, got.DBUser, got.DBPass, got.DBNameTemplate, got.DBConnectTimeout,
                     got.DBMaxOpenConns, got.DBMaxIdleConns, got.DBConnMaxLifetime, got.LogPushURLTemplate,
                     got.LogPushMethod, got.LogPushHeaders, got.LogPushTimeout, got.LogPushBatchSize,
                     got.LogPushRetryCount, got.LogPushRetryDelay, got.StampTableName),
            std::tie(want.DBHost, want.DBPort, want.DBUser, want.DBPass, want.DBNameTemplate, want.DBConnectTimeout,
                     want.DBMaxOpenConns, want.DBMaxIdleConns, want.DBConnMaxLifetime, want.LogPushURLTemplate,
                     want.LogPushMethod, want.LogPushHeaders, want.LogPushTimeout, want.LogPushBatchSize,
                     want.LogPushRetryCount, want.LogPushRetryDelay, want.StampTableName));
}

TEST(DecodeProviderConfig, RejectsValuesOfTheWrongShape) {
  struct Case {
    const char* json;
    const char* want;
  };
  // The two large numbers lie just outside a 32-bit int: 4294967296 is 2^32, which would become 0
  // if it were cut down to 32 bits, and -2147483649 is one below the minimum. They must be
  // refused, not wrapped. The last document is a bare text, so its error names the whole type and
  // no field.
  const Case cases[] = {
      {R"({"db_port": "3306"})", "json: cannot unmarshal string into field ProviderConfig.db_port of type integer"},
      {R"({"db_port": 3306.5})", "json: cannot unmarshal number 3306.5 into field ProviderConfig.db_port of type integer"},
      {R"({"log_push_retry_count": 4294967296})",
       "json: cannot unmarshal number 4294967296 into field ProviderConfig.log_push_retry_count of type int"},
      {R"({"db_max_open_conns": -2147483649})",
       "json: cannot unmarshal number -2147483649 into field ProviderConfig.db_max_open_conns of type int"},
      {R"({"mode": 1})", "json: cannot unmarshal number 1 into field ProviderConfig.mode of type text"},
      {R"({"log_push_headers": ["x"]})",
       "json: cannot unmarshal array into field ProviderConfig.log_push_headers of type map of texts"},
      {R"("cloud")", "json: cannot unmarshal string into a value of type ProviderConfig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    ProviderConfig cfg;
    // Also catches a wrong success: the text of an empty error would not equal any of the expected
    // texts.
    EXPECT_EQ(Decode(c.json, cfg).Text(), c.want);
  }
}

// The counterpart of the two out-of-range cases above: the largest and the smallest int themselves
// must get through unchanged.
TEST(DecodeProviderConfig, IntegerLimitsOfIntAreAccepted) {
  ProviderConfig cfg;
  ASSERT_FALSE(Decode(R"({"db_max_open_conns": 2147483647, "log_push_retry_count": -2147483648})", cfg));
  EXPECT_EQ(cfg.Client.DBMaxOpenConns, 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so -2147483648 would be an
  // expression of a wider type.
  EXPECT_EQ(cfg.Client.LogPushRetryCount, -2147483647 - 1);
}

}  // namespace
}  // namespace hrprovider
