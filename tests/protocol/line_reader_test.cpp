/*
 * Exercises LineReader, which hands out a body line by line without the line endings and stops
 * with an error at a line that is too long. ReadAll drains a reader into a Read, and the tests
 * compare its lines and error text with tables of endings and lengths, then with a simple split
 * over a grid of body sizes.
 */
#include "protocol/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace protocol {
namespace {

struct Read {
  std::vector<std::string> lines;
  std::string err;
};

Read ReadAll(std::string_view data) {
  Read out;
  LineReader reader(data);
  std::string_view line;
  // Next returns false both at the end of the data and on a failure, so Err has to be asked after
  // the loop to tell the two apart.
  while (reader.Next(line)) {
    out.lines.emplace_back(line);
    // Line numbers start at 1 and already include the line just returned, so the check comes after
    // the line is stored.
    EXPECT_EQ(reader.LineNumber(), out.lines.size());
  }
  out.err = reader.Err().Text();
  return out;
}

struct SplitCase {
  const char* name;
  std::string body;
  std::vector<std::string> lines;
};

class LineReaderSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineReaderSplit, SplitsAtLineFeeds) {
  Read got = ReadAll(GetParam().body);
  EXPECT_EQ(got.lines, GetParam().lines);
  EXPECT_EQ(got.err, "");
}

// A final line feed ends the last line and opens no empty one, while empty lines before it count.
// Only one carriage return is dropped, and only at the end of a line: "a\r\r\n" gives "a\r".
INSTANTIATE_TEST_SUITE_P(
    Bodies, LineReaderSplit,
    ::testing::Values(SplitCase{"empty", "", {}}, SplitCase{"lastLineWithoutFeed", "a\nb", {"a", "b"}},
                      SplitCase{"trailingFeed", "a\nb\n", {"a", "b"}}, SplitCase{"crlf", "a\r\nb\r\n", {"a", "b"}},
                      SplitCase{"crAtEndOfData", "a\r", {"a"}}, SplitCase{"onlyOneCrDropped", "a\r\r\n", {"a\r"}},
                      SplitCase{"crInsideKept", "a\rb\n", {"a\rb"}},
                      SplitCase{"emptyLinesCount", "\n\nx\n", {"", "", "x"}}, SplitCase{"loneCrLine", "\r\n", {""}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
  const char* name;
  std::string body;
  // Lines returned before the reader stops; text after a line that is too long is not read,
  // however short it is.
  size_t linesRead;
  bool tooLong;
};

class LineReaderLimit : public ::testing::TestWithParam<LimitCase> {};

// A line must fit in 65,536 bytes together with its ending; the end of the data counts as
// a one-byte ending.
TEST_P(LineReaderLimit, StopsAtTheFirstLineThatDoesNotFit) {
  Read got = ReadAll(GetParam().body);
  EXPECT_EQ(got.lines.size(), GetParam().linesRead);
  EXPECT_EQ(got.err, GetParam().tooLong ? "bufio.Scanner: token too long" : "");
}

const std::string k65535(65535, 'x');
const std::string k65536(65536, 'x');

// 65,534 bytes plus "\r\n" come to exactly 65,536 and fit; with 65,535 bytes the same ending makes
// 65,537 and fails, though the line without its ending is within the limit.
INSTANTIATE_TEST_SUITE_P(Lengths, LineReaderLimit,
                         ::testing::Values(LimitCase{"fitsWithFeed", k65535 + "\nok\n", 2, false},
                                           LimitCase{"oneByteTooManyWithFeed", "a\n" + k65536 + "\nnever\n", 1, true},
                                           LimitCase{"crCountsAgainstTheLimit", k65535.substr(1) + "\r\n", 1, false},
                                           LimitCase{"crPushesOverTheLimit", k65535 + "\r\n", 0, true},
                                           LimitCase{"lastLineFits", "a\n" + k65535, 2, false},
                                           LimitCase{"lastLineTooLong", "a\n" + k65536, 1, true},
                                           LimitCase{"seventyThousand", std::string(70000, 'y') + "\nz\n", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Lines of every length around the steps in which a line's end is looked for (16 bytes at
// a time, then the rest of the window), in bodies of every length around them, read as a
// plain byte-by-byte split reads them.
TEST(LineReaderLengths, EveryLineLengthSplitsAsByteByByte) {
  for (size_t first = 0; first <= 100; ++first) {
    for (size_t second = 0; second <= 40; ++second) {
      std::string body = std::string(first, 'a') + "\n" + std::string(second, 'b');
      // Bodies both with and without a final line feed are needed. With second at 0 the feed is
      // added, so the body ends in an empty line that must be returned.
      if (second % 3 == 0) body += "\n";
      std::vector<std::string> want;
      size_t start = 0;
      while (start < body.size()) {
        size_t end = start;
        while (end < body.size() && body[end] != '\n') ++end;
        want.push_back(body.substr(start, end - start));
        // Steps over the line feed. Without a final feed, start lands one past the size, which
        // also ends the loop.
        start = end + 1;
      }
      Read got = ReadAll(body);
      ASSERT_EQ(got.lines, want) << first << " " << second;
      EXPECT_EQ(got.err, "");
    }
  }
}

}  // namespace
}  // namespace protocol
