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
  while (reader.Next(line)) {
    out.lines.emplace_back(line);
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

INSTANTIATE_TEST_SUITE_P(Lengths, LineReaderLimit,
                         ::testing::Values(LimitCase{"fitsWithFeed", k65535 + "\nok\n", 2, false},
                                           LimitCase{"oneByteTooManyWithFeed", "a\n" + k65536 + "\nnever\n", 1, true},
                                           LimitCase{"crCountsAgainstTheLimit", k65535.substr(1) + "\r\n", 1, false},
                                           LimitCase{"crPushesOverTheLimit", k65535 + "\r\n", 0, true},
                                           LimitCase{"lastLineFits", "a\n" + k65535, 2, false},
                                           LimitCase{"lastLineTooLong", "a\n" + k65536, 1, true},
                                           LimitCase{"seventyThousand", std::string(70000, 'y') + "\nz\n", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace protocol
