/*
 * Runs ParseDataWithScanner with the small parser Echo, so that the handling of lines is tested
 * apart from any real record format: splitting, trimming, numbering, the prefix filter and the
 * collecting of errors. Flatten turns the mixed list of items and errors into strings that can be
 * compared in one step. The tests start from SystemOptions() and change single fields where
 * needed. In all of them the overall error is the first one met, and later line or scanner errors
 * do not replace it.
 */
#include "protocol/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "protocol/typed_error.h"
#include "system_options.h"

namespace protocol {
namespace {

using platform::Error;
using platform::Result;

// A parser that echoes its line, fails on lines starting with "bad" and yields nothing for
// "skip".
Result<std::optional<std::string>> Echo(std::string_view line) {
  if (line.starts_with("bad")) return NewError(kParseError, "bad line: {}", line);
  // An empty optional is success without a result, so the scanner must add neither an item nor an
  // error for it.
  if (line == "skip") return std::optional<std::string>();
  return std::optional<std::string>(std::string(line));
}

// Items as text, errors as "!<error text>".
std::vector<std::string> Flatten(const ScanResult<std::string>& r) {
  std::vector<std::string> out;
  for (const auto& entry : r.items) {
    if (auto* s = std::get_if<std::string>(&entry)) {
      out.push_back(*s);
    } else {
      out.push_back("!" + std::get<Error>(entry).Text());
    }
  }
  return out;
}

class ScannerTest : public testing::CodecLogTest {};

TEST_F(ScannerTest, ContinuesPastBadLinesAndNumbersEveryLine) {
  auto r = ParseDataWithScanner<std::string>("  one \r\n\n  \nbad two\nskip\nthree", SystemOptions(), Echo);
  EXPECT_EQ(Flatten(r), (std::vector<std::string>{"one", "!line 4: PARSE_ERROR: bad line: bad two", "three"}));
  EXPECT_EQ(r.err.Text(), "line 4: PARSE_ERROR: bad line: bad two");
  const auto* typed = r.err.As<TypedError>();
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->Message, "bad line: bad two");

  auto failed = codecLog->WithMessage("Failed to parse line 4");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].level, platform::log::Level::kError);
  EXPECT_EQ(failed[0].Field("error_type"), "PARSE_ERROR");
  EXPECT_EQ(failed[0].Field("message"), "bad line: bad two");
  auto raw = codecLog->WithMessage("Raw line content on error");
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].Field("raw_line"), "bad two");
}

TEST_F(ScannerTest, TheFirstLineErrorIsTheOverallError) {
  auto r = ParseDataWithScanner<std::string>("bad a\nbad b\n", SystemOptions(), Echo);
  EXPECT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.err.Text(), "line 1: PARSE_ERROR: bad line: bad a");
}

TEST_F(ScannerTest, WithoutContinueOnErrorStopsAtTheFirstBadLine) {
  ParserOptions o = SystemOptions();
  o.ContinueOnError = false;
  auto r = ParseDataWithScanner<std::string>("one\nbad\nthree\n", o, Echo);
  // When reading stops at an error, the error is found in err alone; in continuing mode it is also
  // an entry among the items.
  EXPECT_EQ(Flatten(r), (std::vector<std::string>{"one"}));
  EXPECT_EQ(r.err.Text(), "line 2: PARSE_ERROR: bad line: bad");
}

TEST_F(ScannerTest, EmptyLinesReachTheParserUnlessSkipped) {
  ParserOptions o = SystemOptions();
  o.SkipEmptyLines = false;
  auto r = ParseDataWithScanner<std::string>("a\n \nb", o, Echo);
  // The line holding one space is trimmed before the parser sees it, so it arrives as an empty
  // string.
  EXPECT_EQ(Flatten(r), (std::vector<std::string>{"a", "", "b"}));
}

TEST_F(ScannerTest, ATooLongLineStopsTheReadingWithAScannerError) {
  // The 70000 characters exceed the longest line the scanner accepts. Reading ends there, so
  // "three" is never seen, while the item read before it is kept.
  const std::string body = "one\n" + std::string(70000, 'x') + "\nthree\n";
  auto r = ParseDataWithScanner<std::string>(body, SystemOptions(), Echo);
  EXPECT_EQ(Flatten(r), (std::vector<std::string>{"one"}));
  EXPECT_EQ(r.err.Text(), "PARSE_ERROR: scanner error: bufio.Scanner: token too long");
  EXPECT_NE(r.err.As<TypedError>(), nullptr);
}

TEST_F(ScannerTest, AScannerErrorAfterABadLineKeepsTheLineError) {
  const std::string body = "bad one\n" + std::string(70000, 'x');
  auto r = ParseDataWithScanner<std::string>(body, SystemOptions(), Echo);
  // The scanner error does not reach the caller in this case, so the log entry checked below is
  // where it can be seen.
  EXPECT_EQ(r.err.Text(), "line 1: PARSE_ERROR: bad line: bad one");
  auto logged = codecLog->WithMessage("Scanner error occurred after parsing errors");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].Field("message"), "scanner error: bufio.Scanner: token too long");
}

TEST_F(ScannerTest, PrefixSelectsLinesAndIsCutOff) {
  ParserOptions o = SystemOptions();
  o.Prefix = "P:";
  auto r = ParseDataWithScanner<std::string>("P: a \nQ: b\n P:c\nP:bad\n", o, Echo);
  // " P:c" does not begin with the prefix before trimming; "P:bad" fails on line 4.
  EXPECT_EQ(Flatten(r), (std::vector<std::string>{"a", "!line 4: PARSE_ERROR: bad line: bad"}));
  // The two skipped lines are "Q: b" and " P:c".
  EXPECT_EQ(codecLog->Count("Line skipped due to missing prefix"), 2u);

  // Without TrimPrefix the prefix still selects lines but stays in the text; the outer spaces are
  // trimmed either way.
  o.TrimPrefix = false;
  r = ParseDataWithScanner<std::string>("P: a \n", o, Echo);
  EXPECT_EQ(Flatten(r), (std::vector<std::string>{"P: a"}));
}

}  // namespace
}  // namespace protocol
