/*
 * Checks that integration errors keep their type, message and cause when carried as a
 * platform::Error, and that As finds them again, both directly and under a further layer of
 * wrapping.
 */
#include "app/integration/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace app::integration {
namespace {

struct ConstructorCase {
  const char* name;
  // Gives all constructors one signature. NewError takes the type as an extra argument, so its
  // case wraps it in a lambda that fixes the type.
  std::function<platform::Error(std::string, platform::Error)> make;
  ErrorType type;
};

TEST(IntegrationError, ConstructorsSetTypeTextAndCause) {
  const platform::Error cause = platform::Error::New("connection refused");
  const ConstructorCase cases[] = {
      {"configuration", NewConfigurationError, ErrorType::kConfiguration},
      {"validation", NewValidationError, ErrorType::kValidation},
      {"not found", NewNotFoundError, ErrorType::kNotFound},
      {"internal", NewInternalError, ErrorType::kInternal},
      {"generic", [](std::string m, platform::Error c) { return NewError(ErrorType::kNotFound, std::move(m), c); },
       ErrorType::kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty error as cause means no cause: the text gets no colon or suffix, and Unwrap gives
    // an empty error.
    platform::Error bare = c.make("provider failed", {});
    EXPECT_EQ(bare.Text(), "provider failed");
    EXPECT_FALSE(bare.Unwrap());

    platform::Error wrapped = c.make("provider failed", cause);
    EXPECT_EQ(wrapped.Text(), "provider failed: connection refused");
    EXPECT_TRUE(wrapped.Unwrap().Is(cause));
    EXPECT_TRUE(wrapped.Is(cause));

    const Error* typed = wrapped.As<Error>();
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->Type(), c.type);
    // Message stays the bare text, while Text on the same error appends ": connection refused".
    EXPECT_EQ(typed->Message(), "provider failed");
    EXPECT_TRUE(typed->Cause().Is(cause));
    EXPECT_FALSE(typed->Retryable());
    EXPECT_TRUE(typed->Context().empty());
  }
  // The numbers are pinned and have gaps, so adding or reordering enumerators must not shift them.
  EXPECT_EQ(static_cast<int>(ErrorType::kConfiguration), 1);
  EXPECT_EQ(static_cast<int>(ErrorType::kValidation), 5);
  EXPECT_EQ(static_cast<int>(ErrorType::kNotFound), 6);
  EXPECT_EQ(static_cast<int>(ErrorType::kInternal), 8);
}

TEST(IntegrationError, TypedCauseFurtherDownTheChainIsFound) {
  platform::Error inner = NewConfigurationError("tenant not configured");
  // Errorf must keep inner in the chain and not just copy its text, or As below would find nothing
  // to return.
  platform::Error outer = platform::Errorf("sync failed: {}", inner);
  EXPECT_EQ(outer.Text(), "sync failed: tenant not configured");
  const Error* typed = outer.As<Error>();
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->Type(), ErrorType::kConfiguration);
}

}  // namespace
}  // namespace app::integration
