/*
 * Checks a hand-written line matcher in two ways. A table of named lines fixes the expected answer
 * for chosen edge cases, and a randomised test compares the matcher with RE2 running
 * kAttLogPattern itself. A change to the pattern or to the matcher alone shows up as a
 * disagreement in the second test wherever the generated lines reach it.
 */
#include "protocol/attlog_pattern.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>

namespace protocol {
namespace {

struct Case {
  const char* name;
  std::string line;
  bool match;
};

class AttLogPatternTable : public ::testing::TestWithParam<Case> {};

TEST_P(AttLogPatternTable, Matches) { EXPECT_EQ(MatchesAttLogPattern(GetParam().line), GetParam().match); }

// The lines are taken as bytes: nonAsciiDigit holds an Arabic-Indic five in UTF-8, which must not
// count as a digit. The name of each case becomes part of the test's name, so it must be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Lines, AttLogPatternTable,
                         ::testing::Values(Case{"classic", "1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0", true},
                                           Case{"nothingAfterTheTab", "1\t2024-01-05 08:30:00\t", true},
                                           Case{"nothingAfterTheSeconds", "1\t2024-01-05 08:30:00", false},
                                           Case{"tabBetweenDateAndTime", "1\t2024-01-05\t08:30:00\t0", true},
                                           Case{"formFeedBetween", "1\t2024-01-05\f08:30:00\t0", true},
                                           Case{"verticalTabIsNotPatternSpace", "1\t2024-01-05\v08:30:00\t0", false},
                                           Case{"twoSpaces", "1\t2024-01-05  08:30:00\t0", false},
                                           Case{"emptyPin", "\t2024-01-05 08:30:00\t0", false},
                                           Case{"pinWithSpaces", "a b\t2024-01-05 08:30:00\t0", true},
                                           Case{"dateAfterSecondTab", "1\tx\t2024-01-05 08:30:00\t0", false},
                                           Case{"shortYear", "1\t24-01-05 08:30:00\t0", false},
                                           Case{"fractionBeforeTab", "1\t2024-01-05 08:30:00.5\t0", false},
                                           Case{"nonAsciiDigit", "1\t2024-01-0\xd9\xa5 08:30:00\t0", false},
                                           Case{"spaceSeparatedOnly", "1 2024-01-05 08:30:00 0 1", false},
                                           Case{"empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The hand-written matcher against the regular expression itself (bytes as Latin-1, so
// that every byte other than a tab is a character of [^\t], as in the original syntax).
TEST(AttLogPattern, AgreesWithTheRegularExpression) {
  RE2::Options options;
  // In UTF-8, RE2's default, a stray byte such as \xa0 would not be a valid character, and the two
  // sides could differ on it.
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  const RE2 re{std::string(kAttLogPattern), options};
  ASSERT_TRUE(re.ok()) << re.error();

  // Characters that matter to the pattern. The dash, colon, tab and space stand twice, so each is
  // drawn 2 times in 25 instead of once.
  const std::string alphabet = "0123456789--::\t\t  \f\r\v\nx\xc2\xa0";
  const std::string good = "7\t2024-01-05 08:30:00\t0\t1";
  // A fixed seed gives the same lines in each run, so a failure can be repeated.
  std::mt19937 rng(20240105);
  for (int i = 0; i < 200000; ++i) {
    std::string line = good;
    // Mutate a few positions of a matching line, or build a random one.
    if (i % 4 == 0) {
      // One line in four, 50000 in all, is random with 0 to 29 characters. The rest stay close to
      // a match, where a small difference between the two sides is likelier to show.
      line.assign(rng() % 30, ' ');
      for (char& c : line) c = alphabet[rng() % alphabet.size()];
    } else {
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits; ++e) {
        // The position may equal the length. An insertion then appends, while replacing and
        // erasing have nothing to act on and are skipped.
        const size_t pos = rng() % (line.size() + 1);
        const char c = alphabet[rng() % alphabet.size()];
        switch (rng() % 3) {
          case 0:
            if (pos < line.size()) line[pos] = c;
            break;
          case 1: line.insert(line.begin() + static_cast<ptrdiff_t>(pos), c); break;
          default:
            if (pos < line.size()) line.erase(pos, 1);
            break;
        }
      }
    }
    // PartialMatch, because further fields may follow the part that matches. The line is printed
    // with its control characters escaped.
    ASSERT_EQ(MatchesAttLogPattern(line), RE2::PartialMatch(line, re)) << "line: " << ::testing::PrintToString(line);
  }
}

}  // namespace
}  // namespace protocol
