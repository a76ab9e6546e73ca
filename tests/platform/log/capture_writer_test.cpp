/*
 * Checks that a capture logger keeps entries in memory, with field values as text, and finds them
 * again by message, level or field.
 */
#include "platform/log/capture_writer.h"

#include <gtest/gtest.h>

namespace platform::log {
namespace {

TEST(CaptureWriter, KeepsLevelMessageAndFieldsInOrder) {
  auto [logger, capture] = NewCaptureLogger(Level::kInfo);
  logger.Debug().Msg("below the level");
  logger.Info().Str("serial", "A1").Int("count", 2).Str("serial", "again").Msg("Added");
  logger.Warn().Err(Error::New("boom")).Msg("Added");
  logger.Error().Msg("Other");

  ASSERT_EQ(capture->Entries().size(), 3u);
  auto added = capture->WithMessage("Added");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].level, Level::kInfo);
  // The number 2 is kept as the text "2", and the repeated serial stays as a second pair instead
  // of replacing the first.
  EXPECT_EQ(added[0].fields,
            (std::vector<std::pair<std::string, std::string>>{{"serial", "A1"}, {"count", "2"}, {"serial", "again"}}));
  EXPECT_EQ(added[0].Field("serial"), "A1");  // the first one
  EXPECT_FALSE(added[0].HasField("error"));
  EXPECT_EQ(added[1].Field("error"), "boom");
  EXPECT_EQ(capture->Count("Added"), 2u);
  EXPECT_EQ(capture->Count("below the level"), 0u);
  EXPECT_TRUE(capture->Has(Level::kError, "Other"));
  EXPECT_FALSE(capture->Has(Level::kInfo, "Other"));
  // Field returns the first serial, so the second one is looked for in the joined text.
  EXPECT_NE(capture->AllText().find("serial=again"), std::string::npos);

  capture->Clear();
  EXPECT_TRUE(capture->Entries().empty());
}

}  // namespace
}  // namespace platform::log
