/*
 * Pins how level names are read from text and written back, and how the levels are ordered. One
 * parameterised test feeds ParseLevel from two tables, one of accepted spellings and one of texts
 * that must give kDisabled. A separate test goes through the levels from lowest to highest and
 * checks that both written forms parse back to the level they came from.
 */
#include "platform/log/level.h"

#include <gtest/gtest.h>

namespace platform::log {
namespace {

// One row of either table: the text to parse and the level it must give.
struct LevelCase {
  const char* name;
  Level level;
};

class LevelNames : public testing::TestWithParam<LevelCase> {};

// The name is added to the failure message because the generated tests are told apart by number,
// which would not show the spelling that failed.
TEST_P(LevelNames, ParseTheConfigurationsNames) { EXPECT_EQ(ParseLevel(GetParam().name), GetParam().level) << GetParam().name; }

// A level is accepted in lower case, capitalised and in capitals, and its abbreviation in
// capitals; "warning" adds three more spellings for kWarn. This is a fixed set and not a
// comparison without case: "wArN" and "inf" are in the rejected table.
INSTANTIATE_TEST_SUITE_P(
    Accepted, LevelNames,
    testing::Values(LevelCase{"trace", Level::kTrace}, LevelCase{"Trace", Level::kTrace},
                    LevelCase{"TRACE", Level::kTrace}, LevelCase{"TRC", Level::kTrace},
                    LevelCase{"debug", Level::kDebug}, LevelCase{"Debug", Level::kDebug},
                    LevelCase{"DEBUG", Level::kDebug}, LevelCase{"DBG", Level::kDebug},
                    LevelCase{"info", Level::kInfo}, LevelCase{"Info", Level::kInfo}, LevelCase{"INFO", Level::kInfo},
                    LevelCase{"INF", Level::kInfo}, LevelCase{"warn", Level::kWarn}, LevelCase{"Warn", Level::kWarn},
                    LevelCase{"WARN", Level::kWarn}, LevelCase{"WRN", Level::kWarn},
                    LevelCase{"warning", Level::kWarn}, LevelCase{"Warning", Level::kWarn},
                    LevelCase{"WARNING", Level::kWarn}, LevelCase{"error", Level::kError},
                    LevelCase{"Error", Level::kError}, LevelCase{"ERROR", Level::kError},
                    LevelCase{"ERR", Level::kError}, LevelCase{"fatal", Level::kFatal},
                    LevelCase{"Fatal", Level::kFatal}, LevelCase{"FATAL", Level::kFatal},
                    LevelCase{"FTL", Level::kFatal}, LevelCase{"panic", Level::kPanic},
                    LevelCase{"Panic", Level::kPanic}, LevelCase{"PANIC", Level::kPanic},
                    LevelCase{"PNC", Level::kPanic}));

// Anything else, the empty text included, silences the logger.
INSTANTIATE_TEST_SUITE_P(Rejected, LevelNames,
                         testing::Values(LevelCase{"", Level::kDisabled}, LevelCase{"verbose", Level::kDisabled},
                                         LevelCase{"wArN", Level::kDisabled}, LevelCase{"Warnings", Level::kDisabled},
                                         LevelCase{"info ", Level::kDisabled}, LevelCase{" info", Level::kDisabled},
                                         LevelCase{"inf", Level::kDisabled}, LevelCase{"disabled", Level::kDisabled},
                                         LevelCase{"Console", Level::kDisabled}, LevelCase{"1", Level::kDisabled}));

TEST(Level, NamesAndAbbreviations) {
  const struct {
    Level level;
    const char* name;
    const char* abbrev;
  } cases[] = {{Level::kTrace, "trace", "TRC"}, {Level::kDebug, "debug", "DBG"}, {Level::kInfo, "info", "INF"},
               {Level::kWarn, "warn", "WRN"},   {Level::kError, "error", "ERR"}, {Level::kFatal, "fatal", "FTL"},
               {Level::kPanic, "panic", "PNC"}};
  Level previous = Level::kTrace;
  for (const auto& c : cases) {
    EXPECT_EQ(LevelName(c.level), c.name);
    EXPECT_EQ(LevelAbbrev(c.level), c.abbrev);
    // The long name and the abbreviation must both lead back to the level, so what the log shows
    // can be used as a setting.
    EXPECT_EQ(ParseLevel(c.name), c.level);
    EXPECT_EQ(ParseLevel(c.abbrev), c.level);
    EXPECT_GE(c.level, previous);  // lowest first
    previous = c.level;
  }
  // Entries below the logger's level are dropped, so a level above kPanic silences even panic
  // entries.
  EXPECT_GT(Level::kDisabled, Level::kPanic);
}

}  // namespace
}  // namespace platform::log
