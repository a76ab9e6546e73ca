// The process-wide registry and factory. Every test registers in a child process, so the
// test program's own registry stays empty and the tests can run in any order or repeat.
#include "app/integration/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "app/integration/manager.h"

namespace app::integration {
namespace {

using ::testing::AllOf;
using ::testing::Eq;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace log = platform::log;

// The lambda holds its own shared pointer, so the instance lives as long as the provider does and
// every call returns that same object. The configuration and logger are ignored.
Provider Returning(std::shared_ptr<IntegrationManager> instance) {
  return [instance](const config::IntegrationConfig*, log::Logger) -> platform::Result<std::shared_ptr<IntegrationManager>> {
    return instance;
  };
}

// Only the pointer is captured, so the text must outlive the provider; the callers pass string
// literals.
Provider Failing(const char* text) {
  return [text](const config::IntegrationConfig*, log::Logger) -> platform::Result<std::shared_ptr<IntegrationManager>> {
    return platform::Error::New(text);
  };
}

class IntegrationProvidersDeathTest : public ::testing::Test {
 protected:
  // In this style GoogleTest starts the test program afresh for each death assertion instead of
  // only forking, so each child begins with a registry of its own.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  config::IntegrationConfig cfg_;
};

TEST_F(IntegrationProvidersDeathTest, SecondRegistrationOfANameEndsTheProcess) {
  auto registerTwice = [] {
    auto instance = std::make_shared<Manager>(nullptr, log::Logger());
    RegisterIntegrationProvider("brisca_v1", Returning(instance));
    RegisterIntegrationProvider("brisca_v1", Returning(instance));
    // Reached only if the second registration returns. Exit code 0 then fails the expected code 2.
    std::_Exit(0);
  };
  // Eq compares everything the child wrote to standard error, so any further output would fail the
  // test.
  EXPECT_EXIT(registerTwice(), ExitedWithCode(2), Eq("integration: provider brisca_v1 already registered\n"));
}

TEST_F(IntegrationProvidersDeathTest, EmptyProviderEndsTheProcess) {
  EXPECT_EXIT(RegisterIntegrationProvider("brisca_v1", Provider()), ExitedWithCode(2),
              Eq("integration: Register provider is nil\n"));
}

TEST_F(IntegrationProvidersDeathTest, UnknownNameFailsWithoutLogging) {
  auto createUnknown = [this] {
    auto created = CreateIntegration("never-registered", &cfg_, log::Logger());
    // Expectations that fail inside the child don't reach the parent, so the outcome is packed
    // into the exit code.
    bool ok = !created.ok() && created.error().Text() == "provider never-registered not found";
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(createUnknown(), ExitedWithCode(0), IsEmpty());
}

TEST_F(IntegrationProvidersDeathTest, CreationIsLoggedAsJSONOnStandardError) {
  auto createRegistered = [this] {
    auto instance = std::make_shared<Manager>(nullptr, log::Logger());
    RegisterIntegrationProvider("probe", Returning(instance));
    auto created = CreateIntegration("probe", &cfg_, log::Logger());
    // Compares pointers: the factory must hand back the registered object itself.
    std::_Exit(created.ok() && *created == instance ? 0 : 1);
  };
  // The fragment ends with the closing brace, which pins message as the last field of the JSON
  // line.
  EXPECT_EXIT(createRegistered(), ExitedWithCode(0),
              AllOf(HasSubstr(R"("level":"info")"),
                    HasSubstr(R"("provider":"probe","message":"Created integration instance"})")));

  // The name "probe" is free again because this runs in a second child, which never executed the
  // registration above.
  auto createFailing = [this] {
    RegisterIntegrationProvider("probe", Failing("bad settings"));
    auto created = CreateIntegration("probe", &cfg_, log::Logger());
    bool ok = !created.ok() && created.error().Text() == "failed to create integration instance: bad settings";
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(createFailing(), ExitedWithCode(0),
              AllOf(HasSubstr(R"("level":"error")"),
                    HasSubstr(R"("error":"bad settings","provider":"probe","message":"Failed to create integration instance"})")));
}

}  // namespace
}  // namespace app::integration
