/*
 * Checks how client settings are turned into durations and what a client does before it has any
 * connection. parseDurations converts four text settings, filling in defaults for empty ones, and
 * NewClient passes its errors on with a prefix. Creating a client does not validate the host or
 * name template; that happens when a database operation first needs a connection. These tests
 * therefore run without a database.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "calvix/client.h"
#include "calvix/client_config.h"
#include "platform/log/capture_writer.h"

namespace calvix {
namespace {

using namespace std::chrono_literals;

// Empty text is not a parse error: the two database settings become zero, and the two push
// settings get 30s and 5s.
TEST(CalvixDurations, EmptySettingsTakeTheirDefaults) {
  auto d = parseDurations(ClientConfig{});
  ASSERT_TRUE(d.ok()) << d.error().Text();
  EXPECT_EQ(d->dbConnectTimeout, 0s);
  EXPECT_EQ(d->dbConnMaxLifetime, 0s);
  EXPECT_EQ(d->logPushTimeout, 30s);
  EXPECT_EQ(d->logPushRetryDelay, 5s);
}

TEST(CalvixDurations, ValuesAreParsedStrictly) {
  ClientConfig config;
  config.DBConnectTimeout = "5s";
  config.DBConnMaxLifetime = "1h30m";
  config.LogPushTimeout = "250ms";
  // Zero is the one number here accepted without a unit; "5" is rejected in the next test.
  config.LogPushRetryDelay = "0";
  auto d = parseDurations(config);
  ASSERT_TRUE(d.ok()) << d.error().Text();
  EXPECT_EQ(d->dbConnectTimeout, 5s);
  // Units add up: 1h30m is 60 plus 30 minutes.
  EXPECT_EQ(d->dbConnMaxLifetime, 90min);
  EXPECT_EQ(d->logPushTimeout, 250ms);
  EXPECT_EQ(d->logPushRetryDelay, 0s);
}

TEST(CalvixDurations, BadValueNamesTheSettingAndNewClientWrapsIt) {
  struct Case {
    // A pointer to member lets the same loop set a different setting for each case while the
    // others stay empty and valid.
    std::string ClientConfig::*field;
    std::string value;
    std::string text;
  };
  // The texts fix both the setting's name and the reason. There is no day unit, so "1d" fails, and
  // the space in "5 s" is taken as part of the unit.
  const Case cases[] = {
      {&ClientConfig::DBConnectTimeout, "5", "invalid db_connect_timeout '5': time: missing unit in duration \"5\""},
      {&ClientConfig::DBConnMaxLifetime, "1d", "invalid db_conn_max_lifetime '1d': time: unknown unit \"d\" in duration \"1d\""},
      {&ClientConfig::LogPushTimeout, "abc", "invalid log_push_timeout 'abc': time: invalid duration \"abc\""},
      {&ClientConfig::LogPushRetryDelay, "5 s", "invalid log_push_retry_delay '5 s': time: unknown unit \" s\" in duration \"5 s\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ClientConfig config;
    config.*c.field = c.value;
    auto d = parseDurations(config);
    // Fatal because the error is read next.
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().Text(), c.text);

    auto [logger, capture] = platform::log::NewCaptureLogger();
    auto client = NewClient(config, logger);
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error().Text(), "failed to parse duration strings from config: " + c.text);
    // The failure is reported through the return value alone; the message about an initialized
    // client must not appear.
    EXPECT_TRUE(capture->Entries().empty());
  }
}

TEST(CalvixClient, NewClientConnectsToNothingAndSaysSo) {
  ClientConfig config;
  config.DBHost = "127.0.0.1";
  config.DBPort = 1;  // nothing listens: any connection attempt would fail
  config.DBNameTemplate = "hr_{tenant}";
  auto [logger, capture] = platform::log::NewCaptureLogger();
  auto client = NewClient(config, logger);
  ASSERT_TRUE(client.ok()) << client.error().Text();
  ASSERT_EQ(capture->Entries().size(), 1u);
  EXPECT_TRUE(capture->Has(platform::log::Level::kInfo, "Low-level Calvix client initialized."));
  // Closing a client that never opened a pool succeeds.
  EXPECT_FALSE((*client)->Close());

  // The logger is optional, and leaving it out must not make creation fail.
  auto withoutLogger = NewClient(config, std::nullopt);
  EXPECT_TRUE(withoutLogger.ok());
}

// Every database operation refuses an empty tenant and a configuration without host or
// name template, before trying to connect.
TEST(CalvixClient, DatabaseOperationsNeedTenantHostAndTemplate) {
  struct Op {
    const char* name;
    // Reduces the operations, whose results differ in type, to their error so that one loop can
    // check them.
    std::function<platform::Error(Client&, const std::string&)> call;
  };
  // The lambdas below hold this by reference, so it must outlive ops.
  const auto ctx = platform::Context::Background();
  const Op ops[] = {
      {"GetUsersFromDB", [&](Client& c, const std::string& t) { return c.GetUsersFromDB(ctx, t).error(); }},
      {"GetActiveWorkcodes", [&](Client& c, const std::string& t) { return c.GetActiveWorkcodes(ctx, t).error(); }},
      {"GetAccessGroups", [&](Client& c, const std::string& t) { return c.GetAccessGroups(ctx, t).error(); }},
      {"GetDeviceIDBySN", [&](Client& c, const std::string& t) { return c.GetDeviceIDBySN(t, "SN").error(); }},
  };
  struct Case {
    std::string host;
    std::string nameTemplate;
    std::string tenant;
    std::string cause;
  };
  // One value is empty in each row. The tenant is repeated in the message as given, so the first
  // row expects "for tenant : tenantID cannot be empty".
  const Case cases[] = {
      {"127.0.0.1", "hr_{tenant}", "", "tenantID cannot be empty for DB connection"},
      {"", "hr_{tenant}", "acme", "database host or name template is not configured"},
      {"127.0.0.1", "", "acme", "database host or name template is not configured"},
  };
  for (const Case& c : cases) {
    ClientConfig config;
    config.DBHost = c.host;
    config.DBNameTemplate = c.nameTemplate;
    auto client = NewClient(config, platform::log::Logger());
    // Creation succeeds even with an empty host or template, as the refusal comes from the
    // operation.
    ASSERT_TRUE(client.ok());
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(op.name) + " / " + c.cause);
      // The prefix is the operation's own name, which tells a caller which of them failed for the
      // same cause.
      EXPECT_EQ(op.call(**client, c.tenant).Text(),
                fmt::format("{}: failed to get DB for tenant {}: {}", op.name, c.tenant, c.cause));
    }
  }
}

}  // namespace
}  // namespace calvix
