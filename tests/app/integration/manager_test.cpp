/*
 * Checks the no-op provider that NewManager returns for an enabled, disabled or missing
 * configuration. Its answers are empty and its calls succeed, so what can be observed is mostly
 * the log, which a capture logger records for comparison.
 */
#include "app/integration/manager.h"

#include <gtest/gtest.h>

#include <optional>

#include "model/context.h"
#include "platform/log/capture_writer.h"

namespace app::integration {
namespace {

namespace log = platform::log;

constexpr char kNoProvider[] =
    "Integration is enabled but no specific provider type is configured. Using the No-Op integration provider.";
constexpr char kNoSchedules[] = "No-Op Provider: Scheduled tasks are configured but will not run.";

TEST(NoOpProvider, WarnsOnCreationAndReportsEnabledFromConfiguration) {
  struct Case {
    const char* name;
    std::optional<bool> enabled;  // nullopt: no configuration
    bool expectEnabled;
  };
  for (const Case& c : {Case{"enabled", true, true}, Case{"disabled", false, false}, Case{"absent", std::nullopt, false}}) {
    SCOPED_TRACE(c.name);
    auto [logger, capture] = log::NewCaptureLogger();
    config::IntegrationConfig cfg;
    cfg.Enabled = c.enabled.value_or(false);
    // The absent case passes a null pointer, which must count as disabled. The value stored in cfg
    // just above is then never seen by the manager.
    auto manager = NewManager(c.enabled ? &cfg : nullptr, logger);

    EXPECT_EQ(manager->IsEnabled(), c.expectEnabled);
    // The missing-provider warning comes in all three cases and the schedule warning only when
    // enabled, so the count is 2 for enabled and 1 for disabled or absent.
    ASSERT_EQ(capture->Entries().size(), c.expectEnabled ? 2u : 1u);
    EXPECT_TRUE(capture->Has(log::Level::kWarn, kNoProvider));
    EXPECT_EQ(capture->Has(log::Level::kWarn, kNoSchedules), c.expectEnabled);
  }
}

TEST(NoOpProvider, AnswersEmptyResultsAndLogsEachCall) {
  auto [logger, capture] = log::NewCaptureLogger();
  config::IntegrationConfig cfg;
  cfg.Enabled = true;
  auto manager = NewManager(&cfg, logger);
  // Drops the two warnings logged on creation, so that the entries below line up by index with the
  // expected list.
  capture->Clear();
  const auto ctx = model::SetContextWithHostname(platform::Context::Background(), "acme.example");

  auto users = manager->GetUsers(ctx);
  ASSERT_TRUE(users.ok());
  EXPECT_TRUE(users->empty());
  auto workcodes = manager->GetWorkcodes(ctx);
  ASSERT_TRUE(workcodes.ok());
  EXPECT_TRUE(workcodes->empty());
  auto groups = manager->GetAccessGroups(ctx);
  ASSERT_TRUE(groups.ok());
  EXPECT_TRUE(groups->empty());
  // The result is an error value, so false means success. Three default records are enough,
  // because only their number shows up, as count "3" in the log.
  EXPECT_FALSE(manager->PushLogs(ctx, "SN1", std::vector<model::AttendanceRecord>(3)));
  // The stamps of the provider interface: the no-op provider keeps none.
  EXPECT_FALSE(manager->SetStamp("SN1", "ATTLOG", "100"));
  EXPECT_EQ(manager->GetStamp("SN1", "ATTLOG"), "");
  manager->Stop();

  const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> expected[] = {
      {"No-Op Provider: GetUsers called. Returning empty list.", {}},
      {"No-Op Provider: GetWorkcodes called. Returning empty list.", {}},
      {"No-Op Provider: GetAccessGroups called. Returning empty map.", {}},
      {"No-Op Provider: PushLogs called. No action taken.", {{"deviceSN", "SN1"}, {"count", "3"}}},
      {"No-Op Provider: Stop called. No action taken.", {}},
  };
  auto entries = capture->Entries();
  // Stamp calls are not logged, so the calls above leave five entries. The size must be asserted
  // before the loop, which uses the same index into both lists.
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].level, log::Level::kDebug);
    EXPECT_EQ(entries[i].message, expected[i].first);
    EXPECT_EQ(entries[i].fields, expected[i].second);
  }
}

}  // namespace
}  // namespace app::integration
