// Creation of the provider through the process-wide registry, and its behaviour when the
// integration is switched off.
#include "integration/provider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/integration/errors.h"
#include "app/integration/registry.h"
#include "brisca_section.h"
#include "model/context.h"
#include "platform/log/capture_writer.h"

namespace hrprovider {
namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::MinimalCustom;
using testing::SectionWith;
using testing::Value;
namespace log = platform::log;
using app::integration::ErrorType;

// The type of the first framework error at or below err in its chain.
std::optional<ErrorType> TypeOf(const platform::Error& err) {
  // As() gives null when the chain holds no framework error. That becomes nullopt, which equals no
  // ErrorType, so a comparison fails cleanly where a dereference would crash.
  const auto* e = err.As<app::integration::Error>();
  return e ? std::optional(e->Type()) : std::nullopt;
}

// Gives each test the registered provider and a capture of its own, so log lines counted in one
// test cannot come from another.
class BriscaProviderCreation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before any Create(), which looks the provider up by its type. It runs before each
    // test, but only the first call in the process registers.
    testing::EnsureRegistered();
    std::tie(logger_, capture_) = log::NewCaptureLogger();
  }

  // Goes through the registry, which puts a layer of its own around the provider's error. Tests
  // that call NewBriscaProviderFactory directly see the error without that layer.
  platform::Result<std::shared_ptr<app::integration::IntegrationManager>> Create(
      const app::config::IntegrationConfig& section) {
    return app::integration::CreateIntegration(kProviderType, &section, logger_);
  }

  log::Logger logger_;
  std::shared_ptr<log::CaptureWriter> capture_;
};

// Each failure must carry two layers: the registry's internal error outside and the provider's
// configuration error directly below it.
TEST_F(BriscaProviderCreation, ConfigurationFailuresAreWrappedByTheFactory) {
  Value::Map malformed = MinimalCustom();
  // Assigning through the key adds the setting or replaces it, while the rest of the minimal
  // section stays valid, so that only this one setting can cause the failure.
  malformed["db_port"] = Value::Text("3306");  // a text where a number belongs
  Value::Map noHost = MinimalCustom();
  noHost.erase("db_host");
  Value::Map badDuration = MinimalCustom();
  badDuration["log_push_timeout"] = Value::Text("abc");
  Value::Map upperMode = MinimalCustom();
  upperMode["mode"] = Value::Text("Cloud");

  app::config::IntegrationConfig noCustom = SectionWith({});
  // SectionWith({}) produces an empty map, which is a present section; the reset is what makes it
  // absent.
  noCustom.Custom.reset();
  app::config::IntegrationConfig notAMap = SectionWith({});
  notAMap.Custom = Value::Text("cloud");

  struct Case {
    const char* name;
    // Held by value, so the table has its own copies of the sections prepared above.
    app::config::IntegrationConfig section;
    const char* want;
  };
  const Case cases[] = {
      {"custom section missing", noCustom,
       "failed to parse Brisca provider custom config: custom configuration (IntegrationConfig.Custom) is nil"},
      {"custom section not a map", notAMap,
       "failed to parse Brisca provider custom config: json: cannot unmarshal string into a value of type "
       "ProviderConfig"},
      {"setting of the wrong type", SectionWith(malformed),
       "failed to parse Brisca provider custom config: json: cannot unmarshal string into field "
       "ProviderConfig.db_port of type integer"},
      {"missing host", SectionWith(noHost), "Brisca provider configuration validation failed: db_host is required"},
      {"bad duration", SectionWith(badDuration),
       "Brisca provider configuration validation failed: invalid duration format for log_push_timeout ('abc'): "},
      {"mode is case-sensitive", SectionWith(upperMode),
       "Brisca provider configuration validation failed: invalid mode 'Cloud', must be 'local' or 'cloud'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto created = Create(c.section);
    ASSERT_FALSE(created.ok());
    // Compared by its beginning, because the duration case leaves out the parser's reason that
    // ends the real text.
    EXPECT_THAT(created.error().Text(), StartsWith(std::string("failed to create integration instance: ") + c.want));
    // TypeOf stops at the outermost framework error, here the registry's. The next line unwraps
    // one level to reach the provider's.
    EXPECT_EQ(TypeOf(created.error()), ErrorType::kInternal);
    EXPECT_EQ(TypeOf(created.error().Unwrap()), ErrorType::kConfiguration);
  }
  // The capture is not cleared between cases, so this one count covers them all: no failed
  // creation may have announced an initialized manager.
  EXPECT_EQ(capture_->Count("Brisca IntegrationManager (adapter) initialized."), 0u);
}

// The same broken pattern is tried in both modes, so the mode alone decides whether creation
// fails.
TEST_F(BriscaProviderCreation, TenantPatternMustCompileInCloudModeOnly) {
  Value::Map cloud = MinimalCustom();
  // The group is opened and never closed, which is the "missing )" looked for below.
  cloud["tenant_pattern"] = Value::Text("^(acme");
  auto created = Create(SectionWith(cloud));
  ASSERT_FALSE(created.ok());
  // Removes the registry's layer, so that the provider's own text can be checked from its first
  // character.
  const platform::Error provider = created.error().Unwrap();
  EXPECT_THAT(provider.Text(), StartsWith("invalid tenant_pattern regex '^(acme': "));
  EXPECT_EQ(TypeOf(provider), ErrorType::kConfiguration);
  ASSERT_TRUE(provider.Unwrap()) << "the compiler's message is the cause";
  EXPECT_THAT(provider.Unwrap().Text(), HasSubstr("missing )"));

  Value::Map local = cloud;
  local["mode"] = Value::Text("local");
  // Local mode requires a default tenant. Without it validation would fail, and the test would say
  // nothing about the pattern.
  local["default_tenant_id"] = Value::Text("acme");
  EXPECT_TRUE(Create(SectionWith(local)).ok()) << "the pattern is not compiled in local mode";

  // Replaces the broken pattern in cloud only; local is a separate copy.
  cloud["tenant_pattern"] = Value::Text("^[a-z][a-z0-9-]*$");
  EXPECT_TRUE(Create(SectionWith(cloud)).ok());
}

TEST_F(BriscaProviderCreation, ValidSettingsGiveAnEnabledProvider) {
  auto created = Create(SectionWith(MinimalCustom()));
  ASSERT_TRUE(created.ok()) << created.error().Text();
  EXPECT_TRUE((*created)->IsEnabled());
  EXPECT_TRUE(capture_->Has(log::Level::kInfo, "Brisca IntegrationManager (adapter) initialized."));

  (*created)->Stop();
  EXPECT_TRUE(capture_->Has(log::Level::kInfo, "Brisca IntegrationManager (adapter) stopped."));
  // No operation has run before Stop(), so closing a client that was never asked for anything must
  // not be reported as an error.
  EXPECT_EQ(capture_->Count("Error stopping/closing calvixClient"), 0u);
}

// A null section must give the same message as a section whose Custom is absent. The factory is
// called directly, so the whole text can be compared without the registry's prefix.
TEST_F(BriscaProviderCreation, AbsentSectionIsAMissingCustomSection) {
  auto created = NewBriscaProviderFactory(nullptr, logger_);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().Text(),
            "failed to parse Brisca provider custom config: custom configuration (IntegrationConfig.Custom) is nil");
  EXPECT_EQ(TypeOf(created.error()), ErrorType::kConfiguration);
}

// Switched off, every operation fails before it looks at the request, even one without
// a host name.
TEST_F(BriscaProviderCreation, DisabledProviderRefusesEveryOperation) {
  // Kept in a local variable because its address is handed over and the manager is used until the
  // end of the test.
  const app::config::IntegrationConfig section = SectionWith(MinimalCustom(), /*enabled=*/false);
  // Being switched off does not prevent creation: the factory succeeds, and the refusal comes from
  // each operation.
  auto created = NewBriscaProviderFactory(&section, logger_);
  ASSERT_TRUE(created.ok()) << created.error().Text();
  auto& manager = **created;
  EXPECT_FALSE(manager.IsEnabled());

  const char* kNotEnabled = "Brisca integration is not enabled";
  // One context has no host name and the other has one. The identical error for both shows that
  // the enabled check comes before the tenant is resolved.
  for (const platform::Context& ctx :
       {platform::Context::Background(), model::SetContextWithHostname(platform::Context::Background(), "acme.x")}) {
    // The three getters return a Result, whose error is taken out; PushLogs returns the Error
    // itself.
    const platform::Error errors[] = {
        manager.GetUsers(ctx).error(),
        manager.GetWorkcodes(ctx).error(),
        manager.GetAccessGroups(ctx).error(),
        manager.PushLogs(ctx, "SN1", {model::AttendanceRecord{}}),
    };
    for (const platform::Error& err : errors) {
      EXPECT_EQ(err.Text(), kNotEnabled);
      EXPECT_EQ(TypeOf(err), ErrorType::kConfiguration);
    }
  }
}

TEST(BriscaProviderRegistrationDeathTest, SecondRegistrationEndsTheProcess) {
  // In this style the child process starts the test program again and runs just this test, so it
  // does not inherit the parent's registrations.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Makes both registrations itself, so the second one is a duplicate whatever ran in the process
  // before.
  auto registerAgain = [] {
    testing::EnsureRegistered();
    RegisterProvider();
    // Reached only if the second registration returns; status 0 then differs from the expected 2
    // and the test fails.
    std::_Exit(0);
  };
  // The statement runs in the child process, so ending it leaves this process and its registry
  // untouched. Both the exit status and the text on stderr must match.
  EXPECT_EXIT(registerAgain(), ExitedWithCode(2), HasSubstr("integration: provider brisca_v1 already registered"));
}

}  // namespace
}  // namespace hrprovider
