/*
 * Checks how the hostname, table name and stamp are read back out of a Context, judging each
 * getter by the pair it returns and in most cases by the log entry it leaves. The fixture swaps
 * the process-wide default logger for a capture, so whatever a getter logs lands in capture_.
 * Logged expects exactly one entry there, so the capture has to be cleared between a getter call
 * and the next one that is checked.
 */
#include "model/context.h"

#include <gtest/gtest.h>

#include <optional>

#include "model/context_keys.h"
#include "platform/log/capture_writer.h"

namespace model {
namespace {

namespace log = platform::log;
using platform::Context;

// Routes the process-wide default logger into a capture for the test's duration.
class ModelContext : public ::testing::Test {
 protected:
  // The old logger must be saved before SetDefault replaces it, or TearDown would have nothing to
  // restore. The capture is opened at kTrace because found and missing entries are both reported
  // at that level.
  void SetUp() override {
    previous_ = log::Default();
    auto [logger, capture] = log::NewCaptureLogger(log::Level::kTrace);
    capture_ = capture;
    log::SetDefault(logger);
  }
  // Relies on SetUp having filled previous_. Without this step, tests that run later in the same
  // process would keep logging into this capture.
  void TearDown() override { log::SetDefault(*previous_); }

  // The single entry written, checked for level and message; its field under key.
  std::optional<std::string> Logged(log::Level level, std::string_view message, std::string_view key = {}) {
    auto entries = capture_->Entries();
    // EXPECT does not stop the function, so the empty check below has to come before entries[0] is
    // touched.
    EXPECT_EQ(entries.size(), 1u);
    if (entries.empty()) return std::nullopt;
    EXPECT_EQ(entries[0].level, level);
    EXPECT_EQ(entries[0].message, message);
    return key.empty() ? std::nullopt : entries[0].Field(key);
  }

  std::optional<log::Logger> previous_;
  std::shared_ptr<log::CaptureWriter> capture_;
};

const Context kBg = Context::Background();

TEST_F(ModelContext, HostnameOutcomes) {
  // A default-constructed Context counts as nil and earns a warning, while a real context that
  // merely lacks the entry is reported at trace level. Both return the same pair.
  EXPECT_EQ(GetHostnameFromContext(Context()), std::make_pair(std::string(), false));
  Logged(log::Level::kWarn, "HostnameFromContext called with nil context");
  capture_->Clear();

  EXPECT_EQ(GetHostnameFromContext(kBg), std::make_pair(std::string(), false));
  Logged(log::Level::kTrace, "Hostname not found in context");
  capture_->Clear();

  EXPECT_EQ(GetHostnameFromContext(SetContextWithHostname(kBg, "acme.example")),
            std::make_pair(std::string("acme.example"), true));
  EXPECT_EQ(Logged(log::Level::kTrace, "Retrieved hostname from context", "hostname"), "acme.example");
  capture_->Clear();

  // A found entry may be empty; callers test that themselves.
  EXPECT_EQ(GetHostnameFromContext(SetContextWithHostname(kBg, "")), std::make_pair(std::string(), true));
  capture_->Clear();

  // Stores an integer under the hostname's own key. The entry is found but has the wrong type, so
  // the getter warns and returns false instead of converting 42 to text.
  EXPECT_EQ(GetHostnameFromContext(kBg.WithValue(detail::kHostnameKey, int64_t{42})),
            std::make_pair(std::string(), false));
  EXPECT_TRUE(Logged(log::Level::kWarn, "Unexpected hostname type in context", "hostname_value").has_value());
}

TEST_F(ModelContext, TableOutcomes) {
  EXPECT_EQ(GetTableFromContext(Context()), std::make_pair(std::string(), false));
  Logged(log::Level::kWarn, "GetTableFromContext called with nil context");
  capture_->Clear();

  EXPECT_EQ(GetTableFromContext(kBg), std::make_pair(std::string(), false));
  Logged(log::Level::kTrace, "Table name not found in context");
  capture_->Clear();

  EXPECT_EQ(GetTableFromContext(SetContextWithTable(kBg, "ATTLOG")), std::make_pair(std::string("ATTLOG"), true));
  EXPECT_EQ(Logged(log::Level::kTrace, "Retrieved table name from context", "table_name"), "ATTLOG");
  capture_->Clear();

  EXPECT_EQ(GetTableFromContext(SetContextWithTable(kBg, "")), std::make_pair(std::string(), true));
  capture_->Clear();

  EXPECT_EQ(GetTableFromContext(kBg.WithValue(detail::kTableKey, 3.5)), std::make_pair(std::string(), false));
  EXPECT_TRUE(Logged(log::Level::kWarn, "Unexpected table type in context", "table_value").has_value());
}

TEST_F(ModelContext, StampOutcomes) {
  EXPECT_EQ(GetStampFromContext(Context()), std::make_pair(int64_t{0}, false));
  Logged(log::Level::kWarn, "GetStampFromContext called with nil context");
  capture_->Clear();

  EXPECT_EQ(GetStampFromContext(kBg), std::make_pair(int64_t{0}, false));
  Logged(log::Level::kTrace, "Stamp not found in context");
  capture_->Clear();

  // Goes through WithValue because SetContextWithStamp is given text. A stored int64_t is returned
  // as it is, with no parsing.
  EXPECT_EQ(GetStampFromContext(kBg.WithValue(detail::kStampKey, int64_t{9999})), std::make_pair(int64_t{9999}, true));
  EXPECT_EQ(Logged(log::Level::kTrace, "Retrieved stamp (int64) from context", "stamp_value"), "9999");
  capture_->Clear();

  // The type must match exactly: a plain int 7 is not widened to int64_t but refused, giving 0 and
  // false.
  EXPECT_EQ(GetStampFromContext(kBg.WithValue(detail::kStampKey, 7)), std::make_pair(int64_t{0}, false));
  EXPECT_TRUE(Logged(log::Level::kWarn, "Unexpected stamp type in context", "stamp_value").has_value());
}

TEST_F(ModelContext, StampTextIsParsedAsSignedDecimal) {
  struct Case {
    const char* text;
    int64_t value;
    bool found;
  };
  // The whole text must be a number that fits. 9223372036854775807 is the largest int64_t and is
  // accepted, one more is refused rather than clamped, and neither the leading space in " 1" nor
  // the trailing letter in "12a" is skipped.
  const Case cases[] = {
      {"123", 123, true},
      {"-5", -5, true},
      {"9223372036854775807", INT64_MAX, true},
      {"12a", 0, false},
      {"", 0, false},
      {"9223372036854775808", 0, false},
      {" 1", 0, false},
  };
  for (const Case& c : cases) {
    capture_->Clear();
    EXPECT_EQ(GetStampFromContext(SetContextWithStamp(kBg, c.text)), std::make_pair(c.value, c.found)) << c.text;
    if (c.found) {
      EXPECT_EQ(Logged(log::Level::kTrace, "Retrieved stamp (string) from context", "stamp_value"),
                std::to_string(c.value));
    } else {
      // The refused text is logged as it came. For the empty case the field must still be present,
      // since a missing one would be nullopt and not equal to "".
      EXPECT_EQ(Logged(log::Level::kWarn, "Failed to parse stamp string from context", "stamp_value"), c.text);
      auto entries = capture_->Entries();
      ASSERT_FALSE(entries.empty());
      EXPECT_TRUE(entries[0].HasField("error")) << c.text;
    }
  }
}

TEST_F(ModelContext, SettingAnEntryLeavesTheParentUnchanged) {
  Context parent = SetContextWithHostname(kBg, "a");
  Context child = SetContextWithHostname(parent, "b");
  EXPECT_EQ(GetHostnameFromContext(parent).first, "a");
  EXPECT_EQ(GetHostnameFromContext(child).first, "b");
}

}  // namespace
}  // namespace model
