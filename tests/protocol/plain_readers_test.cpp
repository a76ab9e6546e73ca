// The codec's fast readers against the general readings they stand in for: the one-pass
// reading of common attendance lines, the white-space field splitter's masked path for
// short ASCII lines, and the plain readings of dates, times and numbers. Each case is
// read both ways and must come out the same (records, errors and log entries); random
// lines near the common shapes probe the edges between the paths.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "log_capture.h"
#include "platform/base/numbers.h"
#include "platform/base/strings.h"
#include "platform/base/time.h"
#include "protocol/attlog_pattern.h"
#include "protocol/fields.h"
#include "protocol/line_records.h"

namespace protocol {
namespace {

using platform::log::CapturedEntry;

bool SameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectSameRecord(const model::AttendanceRecord& a, const model::AttendanceRecord& b, const std::string& line) {
  EXPECT_EQ(a.PIN, b.PIN) << line;
  EXPECT_EQ(a.DateTime.sec, b.DateTime.sec) << line;
  EXPECT_EQ(a.DateTime.nsec, b.DateTime.nsec) << line;
  EXPECT_EQ(a.DateTime.offset, b.DateTime.offset) << line;
  EXPECT_EQ(a.Status, b.Status) << line;
  EXPECT_EQ(a.Verify, b.Verify) << line;
  EXPECT_EQ(a.Workcode, b.Workcode) << line;
  EXPECT_EQ(a.Reserved1, b.Reserved1) << line;
  EXPECT_EQ(a.Reserved2, b.Reserved2) << line;
  EXPECT_EQ(a.MaskFlag, b.MaskFlag) << line;
  EXPECT_TRUE(SameDouble(a.Temperature, b.Temperature)) << line;
  EXPECT_TRUE(SameDouble(a.ConvTemperature, b.ConvTemperature)) << line;
}

void ExpectSameEntries(const std::vector<CapturedEntry>& a, const std::vector<CapturedEntry>& b,
                       const std::string& line) {
  ASSERT_EQ(a.size(), b.size()) << line;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].level, b[i].level) << line;
    EXPECT_EQ(a[i].message, b[i].message) << line;
    EXPECT_EQ(a[i].fields, b[i].fields) << line;
  }
}

class PlainAttLogTest : public testing::CodecLogTest {
 protected:
  // Reads line both ways; returns whether the one-pass reading took it.
  bool Compare(const std::string& line) {
    codecLog->Clear();
    model::AttendanceRecord fast;
    const bool took = ReadPlainAttLogLine(line, line.find('\t'), fast);
    const std::vector<CapturedEntry> fastLog = codecLog->Entries();
    if (!took) {
      EXPECT_TRUE(fastLog.empty()) << line;
      ExpectSameRecord(fast, model::AttendanceRecord{}, line);
      return false;
    }
    // What the dispatcher does for a line of the attendance pattern.
    EXPECT_TRUE(MatchesAttLogPattern(line)) << line;
    codecLog->Clear();
    std::array<std::string_view, 11> fields;
    const size_t count = SplitFields(line, fields);
    EXPECT_GE(count, 5u) << line;
    model::AttendanceRecord general;
    const platform::Error err = ReadAttLog(std::span(fields.data(), std::min(count, fields.size())), general);
    EXPECT_FALSE(err) << line << ": " << err.Text();
    ExpectSameRecord(fast, general, line);
    ExpectSameEntries(fastLog, codecLog->Entries(), line);
    return true;
  }
};

TEST_F(PlainAttLogTest, TrickyLinesReadAlike) {
  struct Case {
    std::string line;
    bool plain;  // taken by the one-pass reading
  };
  const Case cases[] = {
      {"1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0", true},
      {"1\t2024-01-05 08:30:00\t0\t1", true},
      {"1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\t1\t36.5\t97.7", true},
      {"1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\t1\t36.5\t97.7\textra\tmore", true},
      {"1\t2024-01-05 08:30:00\t0\t1\t\t\t\t1", true},  // empty fields vanish, 1 is Workcode
      {"1\t2024-01-05 08:30:00\t0 \v1\f\r7", true},
      {"A-7\t2024-02-29 23:59:59\t255\t15\t3", true},
      {"1\t2024-01-05 08:30:00\tx\t1\t-2\t+3\t99999999999999999999", true},  // warnings
      {"1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\t0\thot\t1e999", true},      // warnings
      {"1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\t0\t.5\t5.", true},
      {"1\t2024-01-05 08:30:00\t0\t1\t0\t0\t0\t0\t0.1234567890123456\t36.50", true},
      {"1\t2024-01-05 08:30:00\t00\t000000000000000000007", true},
      {"1\t2024-01-05 08:30:00\t0", false},               // too few fields
      {"1\t2023-02-29 08:30:00\t0\t1", false},            // no such day
      {"1\t2024-13-05 08:30:00\t0\t1", false},            // no such month
      {"1\t2024-01-05 24:00:00\t0\t1", false},            // no such hour
      {"1\t0000-01-05 08:30:00\t0\t1", true},             // year zero
      {"1\t2024-01-05\t08:30:00\t0\t1", false},           // a tab before the time
      {"1\t2024-01-05 08:30:00.5\t0\t1", false},          // a fraction
      {"a b\t2024-01-05 08:30:00\t0\t1", false},          // a PIN of two fields
      {"\xc3\xa9\t2024-01-05 08:30:00\t0\t1", false},     // a non-ASCII PIN
      {"1\t2024-01-05 08:30:00\t0\t1\xc2\xa0" "2", true},  // Unicode white space
      {"1\t2024-01-05 08:30:00\t0\t1\t\xe2\x82\xac", true},
      {"1\t2024-01-05 08:30:00\t0\t1\t\xe2\x80\x83" "5\t0\t0\t1\t36.5\t97.7\t" + std::string(60, '9'), true},
      {"1\t2024-01-05 8:30:00\t0\t1", false},             // a one-digit hour
      {"\t2024-01-05 08:30:00\t0\t1", false},
      {"1 2024-01-05 08:30:00 0 1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Compare(c.line), c.plain) << c.line;
}

TEST_F(PlainAttLogTest, RandomLinesNearTheShapeReadAlike) {
  const std::string alphabet = "0123456789012345678901234567890123456789--::..\t\t\t  \v\f\r+x1\xc2\xa0\xe2";
  const std::vector<std::string> seeds = {
      "7\t2024-01-05 08:30:00\t0\t1\t0\t0\t0",
      "1234\t2024-12-31 23:59:59\t1\t15\t0\t0\t0\t1\t36.5\t97.7",
      "99\t2000-02-29 00:00:00\t5\t4",
  };
  std::mt19937 rng(20240105);
  size_t plain = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string line = seeds[rng() % seeds.size()];
    const int edits = static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      const size_t at = rng() % line.size();
      switch (rng() % 3) {
        case 0: line[at] = alphabet[rng() % alphabet.size()]; break;
        case 1: line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), alphabet[rng() % alphabet.size()]); break;
        default: line.erase(at, 1); break;
      }
    }
    if (line.empty()) continue;
    if (Compare(line)) ++plain;
    if (HasFailure()) return;
  }
  // Both paths were exercised.
  EXPECT_GT(plain, 10000u);
  EXPECT_LT(plain, 100000u);
}

// The masked splitting of short ASCII lines (and of the rest of a line) against the
// byte-wise field reader of the platform (the same white space, Unicode included).
TEST(SplitFieldsPaths, AgreeWithTheByteWiseReading) {
  const std::string alphabet = "ab1\t\t  \v\f\r\n\x85\xc2\xa0\xe2\x80\x83\xe3";
  std::mt19937 rng(7);
  for (int i = 0; i < 100000; ++i) {
    std::string line(rng() % 90, ' ');
    for (char& ch : line) ch = alphabet[rng() % alphabet.size()];
    // The whole line, or its rest from a random place (the bytes before it may be read).
    const size_t from = i % 2 == 0 ? 0 : rng() % (line.size() + 1);
    const std::vector<std::string_view> want = platform::Fields(std::string_view(line).substr(from));
    std::array<std::string_view, 11> out;
    const size_t count = from == 0 ? SplitFields(line, out) : SplitFieldsFrom(line, from, out);
    ASSERT_EQ(count, want.size()) << line;
    for (size_t k = 0; k < std::min(count, out.size()); ++k) {
      ASSERT_EQ(out[k], want[k]) << line;
      ASSERT_EQ(out[k].data(), want[k].data()) << line;  // views into the line itself
    }
  }
}

// Number fields: the plain readings give what ParseInt64 and ParseFloat64 give.
TEST_F(PlainAttLogTest, NumbersReadAsTheGeneralReaders) {
  const std::vector<std::string> texts = {
      "0", "7", "15", "000000000000000001", "999999999999999999", "9999999999999999999", "-1", "+1", "1.0",
      "36.5", "36.50", "0.1", "0.3", "123456789012345", "1234567890123456", "1.23456789012345", ".5", "5.", "1e3",
      "1.2.3", "", "x", "0x10", "9007199254740993", "0.000000000000001", "4.35", "98.6",
  };
  std::mt19937 rng(11);
  std::vector<std::string> all = texts;
  for (int i = 0; i < 20000; ++i) {
    std::string t(1 + rng() % 17, '0');
    for (char& ch : t) ch = "0123456789.9"[rng() % 12];
    all.push_back(t);
  }
  for (const std::string& text : all) {
    if (text.empty()) continue;
    const std::string line = "1\t2024-01-05 08:30:00\t" + text + "\t1\t0\t0\t0\t0\t" + text;
    model::AttendanceRecord rec;
    if (!ReadPlainAttLogLine(line, 1, rec)) {
      ADD_FAILURE() << line;
      continue;
    }
    const platform::IntParse i = platform::ParseInt64(text);
    EXPECT_EQ(rec.Status, i.ok() ? i.value : 0) << text;
    const platform::FloatParse f = platform::ParseFloat64(text);
    EXPECT_TRUE(SameDouble(rec.Temperature, f.ok() ? f.value : 0.0)) << text;
    Compare(line);
  }
}

// Dates and times: the plain reading gives what the wall-clock reader gives for the
// joined text, and declines what it refuses.
TEST_F(PlainAttLogTest, TimesReadAsTheWallClockReader) {
  std::mt19937 rng(3);
  const auto digits = [&](int n, int max) {
    std::string s;
    for (int k = 0; k < n; ++k) s += static_cast<char>('0' + rng() % static_cast<unsigned>(max + 1));
    return s;
  };
  for (int i = 0; i < 50000; ++i) {
    const std::string date = digits(4, 9) + "-" + digits(2, 3) + "-" + digits(2, 3);
    const std::string time = digits(2, 2) + ":" + digits(2, 6) + ":" + digits(2, 6);
    const std::string line = "1\t" + date + " " + time + "\t0\t1";
    model::AttendanceRecord rec;
    const bool took = ReadPlainAttLogLine(line, 1, rec);
    auto want = platform::ParseWallClock(date + " " + time);
    ASSERT_EQ(took, want.ok()) << line;
    if (took) {
      EXPECT_EQ(rec.DateTime.sec, want.value().sec) << line;
      EXPECT_EQ(rec.DateTime.nsec, want.value().nsec) << line;
    }
  }
}

// Every month of every four-digit year, at its first and last days and the days that
// exist only in some months or years: the plain date reading counts days as the wall-clock
// reader does, and declines the same days.
TEST_F(PlainAttLogTest, EveryYearsMonthEndsReadAsTheWallClockReader) {
  for (int year = 0; year <= 9999; ++year) {
    for (int month = 1; month <= 12; ++month) {
      for (int day : {1, 28, 29, 30, 31}) {
        const std::string date = fmt::format("{:04}-{:02}-{:02}", year, month, day);
        const std::string line = "1\t" + date + " 23:59:59\t0\t1";
        model::AttendanceRecord rec;
        const bool took = ReadPlainAttLogLine(line, 1, rec);
        auto want = platform::ParseWallClock(date + " 23:59:59");
        ASSERT_EQ(took, want.ok()) << line;
        if (took) {
          ASSERT_EQ(rec.DateTime.sec, want.value().sec) << line;
        }
      }
    }
  }
}

}  // namespace
}  // namespace protocol
