/*
 * Covers how an integration is looked up and built: a Registry maps names to provider functions,
 * and a Factory fetches one by name, calls it and logs the outcome. The first tests use a local
 * Registry, the IntegrationFactory tests add a Factory with separate capture loggers for itself
 * and the application, and the death tests go through the process-wide functions. Ordinary
 * registration problems come back as typed errors, while the process-wide registration ends the
 * program with code 2.
 */
#include "app/integration/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/integration/errors.h"
#include "app/integration/manager.h"
#include "platform/log/capture_writer.h"

namespace app::integration {
namespace {

using ::testing::AllOf;
using ::testing::Eq;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace log = platform::log;

// Gives 0 when the chain holds no integration error. That equals none of the types compared in
// this file, so such a check fails cleanly instead of following a null pointer.
ErrorType TypeOf(const platform::Error& err) {
  const Error* typed = err.As<Error>();
  return typed != nullptr ? typed->Type() : ErrorType{0};
}

// A provider that hands out the given instance.
Provider Returning(std::shared_ptr<IntegrationManager> instance) {
  // Captured by value, so the provider shares ownership and returns the same object on each call,
  // which lets tests compare pointers.
  return [instance](const config::IntegrationConfig*, log::Logger) -> platform::Result<std::shared_ptr<IntegrationManager>> {
    return instance;
  };
}

// A provider whose constructor fails with text.
Provider Failing(const char* text) {
  // The text is turned into an error only when the provider is called, so the pointer must still
  // be valid then.
  return [text](const config::IntegrationConfig*, log::Logger) -> platform::Result<std::shared_ptr<IntegrationManager>> {
    return platform::Error::New(text);
  };
}

// Each call makes a new object, so two registrations can be told apart by the instance they
// return.
std::shared_ptr<IntegrationManager> NoOp() { return std::make_shared<Manager>(nullptr, log::Logger()); }

TEST(IntegrationRegistry, RejectsEmptyProviderAndDuplicateName) {
  Registry registry;
  auto first = NoOp();
  ASSERT_FALSE(registry.Register("brisca_v1", Returning(first)));

  // A default-constructed Provider holds no function. It is refused on registration, before anyone
  // could try to call it.
  platform::Error nil = registry.Register("other", Provider());
  EXPECT_EQ(nil.Text(), "provider is nil");
  EXPECT_EQ(TypeOf(nil), ErrorType::kValidation);
  // The refused name must not remain in the registry as an entry without a usable provider.
  EXPECT_FALSE(registry.Get("other").ok());

  // Uses a different instance from first, so the check at the end can tell whether the original
  // was replaced.
  platform::Error dup = registry.Register("brisca_v1", Returning(NoOp()));
  EXPECT_EQ(dup.Text(), "provider brisca_v1 already registered");
  EXPECT_EQ(TypeOf(dup), ErrorType::kValidation);

  // The first registration stays.
  auto provider = registry.Get("brisca_v1");
  ASSERT_TRUE(provider.ok());
  // A null configuration is fine here because this provider ignores its arguments. Getting first
  // back shows that the duplicate did not overwrite it.
  EXPECT_EQ((*provider)(nullptr, log::Logger()).value(), first);
}

TEST(IntegrationRegistry, EmptyNameIsAcceptedAndMissingNameIsNotFound) {
  Registry registry;
  EXPECT_FALSE(registry.Register("", Returning(NoOp())));
  EXPECT_TRUE(registry.Get("").ok());

  // A failed lookup is typed kNotFound, unlike the kValidation of a refused registration, so
  // callers can tell the two apart.
  auto missing = registry.Get("brisca_v2");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "provider brisca_v2 not found");
  EXPECT_EQ(TypeOf(missing.error()), ErrorType::kNotFound);
}

// The factory and the application log to separate captures, so a test can tell which of the two
// loggers wrote a line.
class IntegrationFactory : public ::testing::Test {
 protected:
  IntegrationFactory() {
    auto [factoryLogger, factoryCapture] = log::NewCaptureLogger();
    factoryCapture_ = factoryCapture;
    // The registry is still empty at this point. Tests register providers afterwards and Create
    // must find them, so the factory has to work on this registry and not on a copy.
    factory_ = std::make_unique<Factory>(registry_, factoryLogger);
    auto [appLogger, appCapture] = log::NewCaptureLogger();
    appLogger_ = appLogger;
    appCapture_ = appCapture;
    cfg_.Enabled = true;
    cfg_.Type = "probe";
  }

  // Declared before factory_ and therefore destroyed after it, so the registry is there for the
  // factory's whole life.
  Registry registry_;
  std::shared_ptr<log::CaptureWriter> factoryCapture_;
  std::unique_ptr<Factory> factory_;
  log::Logger appLogger_;
  std::shared_ptr<log::CaptureWriter> appCapture_;
  config::IntegrationConfig cfg_;
};

// A failed lookup passes through as it is, without the "failed to create integration instance"
// prefix that a failing provider gets, and leaves both logs empty.
TEST_F(IntegrationFactory, UnknownProviderReturnsLookupErrorAndLogsNothing) {
  auto created = factory_->Create("never-registered", &cfg_, appLogger_);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().Text(), "provider never-registered not found");
  EXPECT_EQ(TypeOf(created.error()), ErrorType::kNotFound);
  EXPECT_TRUE(factoryCapture_->Entries().empty());
  EXPECT_TRUE(appCapture_->Entries().empty());
}

TEST_F(IntegrationFactory, FailingConstructorIsWrappedAndLogged) {
  const platform::Error boom = platform::Error::New("database unreachable");
  ASSERT_FALSE(registry_.Register(
      "probe", [boom](const config::IntegrationConfig*, log::Logger) -> platform::Result<std::shared_ptr<IntegrationManager>> {
        return boom;
      }));

  auto created = factory_->Create("probe", &cfg_, appLogger_);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().Text(), "failed to create integration instance: database unreachable");
  EXPECT_EQ(TypeOf(created.error()), ErrorType::kInternal);
  // The original error must remain reachable as the direct cause, so callers can still recognize
  // it beneath the kInternal wrapper.
  EXPECT_TRUE(created.error().Unwrap().Is(boom));

  auto logged = factoryCapture_->WithMessage("Failed to create integration instance");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::kError);
  // The error field carries the cause's own text, without the prefix added to the returned error.
  // The order of the fields is part of the comparison.
  EXPECT_EQ(logged[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                  {"error", "database unreachable"}, {"provider", "probe"}}));
  EXPECT_EQ(factoryCapture_->Count("Created integration instance"), 0u);
}

TEST_F(IntegrationFactory, ProviderGetsConfigurationAndApplicationLogger) {
  auto instance = NoOp();
  // Filled in by the provider below, which captures locals by reference. That holds because Create
  // calls it while this test is still running.
  const config::IntegrationConfig* seen = nullptr;
  ASSERT_FALSE(registry_.Register(
      "probe", [&](const config::IntegrationConfig* cfg, log::Logger logger) -> platform::Result<std::shared_ptr<IntegrationManager>> {
        seen = cfg;
        logger.Info().Msg("provider built");
        return instance;
      }));

  auto created = factory_->Create("probe", &cfg_, appLogger_);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(*created, instance);
  // Equal addresses show that the provider receives the caller's configuration object itself and
  // not a copy.
  EXPECT_EQ(seen, &cfg_);
  // The provider's line lands in the application log only, and the factory's own line about the
  // creation is looked up in the other capture.
  EXPECT_EQ(appCapture_->Count("provider built"), 1u);
  EXPECT_EQ(factoryCapture_->Count("provider built"), 0u);

  auto logged = factoryCapture_->WithMessage("Created integration instance");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, log::Level::kInfo);
  EXPECT_EQ(logged[0].Field("provider"), "probe");
}

// The process-wide registry and factory. Every test registers in a child process, so the
// test program's own registry stays empty and the tests can run in any order or repeat.
class IntegrationProvidersDeathTest : public ::testing::Test {
 protected:
  // Must be set before the death assertions run. The child is then a fresh run of the program, so
  // names registered in one child are unknown to the next.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  config::IntegrationConfig cfg_;
};

TEST_F(IntegrationProvidersDeathTest, SecondRegistrationOfANameEndsTheProcess) {
  auto registerTwice = [] {
    // Built inside the lambda, so the object exists only in the child that runs the registrations.
    auto instance = std::make_shared<Manager>(nullptr, log::Logger());
    RegisterIntegrationProvider("brisca_v1", Returning(instance));
    RegisterIntegrationProvider("brisca_v1", Returning(instance));
    // Ends the child at once, without running static destructors, if the duplicate was wrongly
    // accepted; the parent then sees 0 instead of 2.
    std::_Exit(0);
  };
  EXPECT_EXIT(registerTwice(), ExitedWithCode(2), Eq("integration: provider brisca_v1 already registered\n"));
}

TEST_F(IntegrationProvidersDeathTest, EmptyProviderEndsTheProcess) {
  // No explicit exit is needed after the call: if it returned, EXPECT_EXIT would report that the
  // statement did not end the process.
  EXPECT_EXIT(RegisterIntegrationProvider("brisca_v1", Provider()), ExitedWithCode(2),
              Eq("integration: Register provider is nil\n"));
}

TEST_F(IntegrationProvidersDeathTest, UnknownNameFailsWithoutLogging) {
  auto createUnknown = [this] {
    auto created = CreateIntegration("never-registered", &cfg_, log::Logger());
    // Both the failure and its exact text are folded into one flag, since the parent sees nothing
    // of the child but its exit code and standard error.
    bool ok = !created.ok() && created.error().Text() == "provider never-registered not found";
    std::_Exit(ok ? 0 : 1);
  };
  // IsEmpty applies to the child's standard error, so an unknown name must leave no log line
  // there.
  EXPECT_EXIT(createUnknown(), ExitedWithCode(0), IsEmpty());
}

TEST_F(IntegrationProvidersDeathTest, CreationIsLoggedAsJSONOnStandardError) {
  auto createRegistered = [this] {
    auto instance = std::make_shared<Manager>(nullptr, log::Logger());
    RegisterIntegrationProvider("probe", Returning(instance));
    // The logger passed in is a default one, so the JSON line expected below has to come from the
    // process-wide factory's own logger.
    auto created = CreateIntegration("probe", &cfg_, log::Logger());
    std::_Exit(created.ok() && *created == instance ? 0 : 1);
  };
  EXPECT_EXIT(createRegistered(), ExitedWithCode(0),
              AllOf(HasSubstr(R"("level":"info")"),
                    HasSubstr(R"("provider":"probe","message":"Created integration instance"})")));

  auto createFailing = [this] {
    RegisterIntegrationProvider("probe", Failing("bad settings"));
    auto created = CreateIntegration("probe", &cfg_, log::Logger());
    // The returned text has the prefix, while the logged error field expected below holds just
    // "bad settings".
    bool ok = !created.ok() && created.error().Text() == "failed to create integration instance: bad settings";
    std::_Exit(ok ? 0 : 1);
  };
  // Two substrings are matched instead of the whole line, which leaves room for other fields
  // between the level and the ones named here.
  EXPECT_EXIT(createFailing(), ExitedWithCode(0),
              AllOf(HasSubstr(R"("level":"error")"),
                    HasSubstr(R"("error":"bad settings","provider":"probe","message":"Failed to create integration instance"})")));
}

}  // namespace
}  // namespace app::integration
