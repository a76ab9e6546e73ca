/*
 * Follows a typed error from NewError, which formats its message, through As<TypedError>, which
 * finds it again, to LogError, which writes its class and message as log fields and uses
 * COMMAND_ERROR when no typed error is inside.
 */
#include "protocol/typed_error.h"

#include <gtest/gtest.h>

#include "log_capture.h"

namespace protocol {
namespace {

class TypedErrorTest : public testing::CodecLogTest {};

TEST_F(TypedErrorTest, TextIsClassColonMessage) {
  platform::Error err = NewError(kParseError, "bad {} at {}", "pair", 3);
  EXPECT_EQ(err.Text(), "PARSE_ERROR: bad pair at 3");
  const auto* typed = err.As<TypedError>();
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->Type, "PARSE_ERROR");
  EXPECT_EQ(typed->Message, "bad pair at 3");
}

TEST_F(TypedErrorTest, LogErrorReportsTheClassFoundInsideWrapping) {
  struct Case {
    platform::Error err;
    std::string type, message;
  };
  const platform::Error typed = NewError(kParseError, "no pairs");
  const Case cases[] = {
      {typed, "PARSE_ERROR", "no pairs"},
      {platform::Errorf("line 3: {}", typed), "PARSE_ERROR", "no pairs"},
      {platform::Error::New("plain failure"), "COMMAND_ERROR", "plain failure"},
  };
  for (const Case& c : cases) {
    // Clearing first lets the size check count the entries of the current case alone.
    codecLog->Clear();
    LogError(c.err, "Something failed");
    auto entries = codecLog->WithMessage("Something failed");
    ASSERT_EQ(entries.size(), 1u) << c.err.Text();
    EXPECT_EQ(entries[0].level, platform::log::Level::kError);
    EXPECT_EQ(entries[0].Field("error_type"), c.type);
    EXPECT_EQ(entries[0].Field("message"), c.message);
  }
}

TEST_F(TypedErrorTest, LogErrorOfNoErrorLogsNothing) {
  LogError(platform::Error(), "Nothing");
  EXPECT_TRUE(codecLog->Entries().empty());
}

}  // namespace
}  // namespace protocol
