// ParsePayloadInBatches: the same reading as ParsePayload, handed over in bounded
// batches, with the line errors of a body logged one by one only up to a limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "protocol/dispatcher.h"
#include "system_options.h"

namespace protocol {
namespace {

using model::ParsedItem;

class PayloadBatchesTest : public testing::CodecLogTest {};

// What one batch held: its item kinds in order, its failed lines and whether it was last.
struct SeenBatch {
  std::vector<std::string> kinds;
  size_t errorLines = 0;
  bool last = false;
  bool operator==(const SeenBatch&) const = default;
};

std::vector<SeenBatch> Batches(std::string_view body, size_t batchItems, platform::Error* err = nullptr,
                               size_t stopAfter = SIZE_MAX) {
  std::vector<SeenBatch> seen;
  platform::Error got = ParsePayloadInBatches(body, SystemOptions(), batchItems, [&](PayloadBatch& b) {
    SeenBatch s;
    for (const ParsedItem& item : b.items) s.kinds.emplace_back(item.DataType);
    s.errorLines = b.errorLines;
    s.last = b.last;
    seen.push_back(s);
    return seen.size() < stopAfter;
  });
  if (err != nullptr) *err = got;
  return seen;
}

constexpr const char* kPunch = "1\t2024-01-05 08:30:00\t0\t1\n";

TEST_F(PayloadBatchesTest, SplitsTheResultsIntoBoundedBatches) {
  // Five results (a blank line and the anomaly line yield none), batches of two.
  const std::string body = std::string(kPunch) + "\ngarbage\nDelay=1\n~DeviceName=X\n" + kPunch + "junk\n";
  platform::Error err;
  const std::vector<SeenBatch> got = Batches(body, 2, &err);
  const std::vector<SeenBatch> want = {
      {{"attlog"}, 1, false}, {{"init_option", "attlog"}, 0, false}, {{}, 1, true}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(err.Text(), "line 3: PARSE_ERROR: line does not match any known protocol format: garbage");
}

TEST_F(PayloadBatchesTest, ASmallBodyIsOneBatchAsParsePayloadReadsIt) {
  const std::string body = std::string(kPunch) + "garbage\nID=5&Return=0&CMD=REBOOT\n";
  PayloadResult whole = ParsePayload(body, SystemOptions());
  const std::vector<std::string> wholeLog = [&] {
    std::vector<std::string> m;
    for (const auto& e : codecLog->Entries()) m.push_back(e.message);
    return m;
  }();
  codecLog->Clear();

  platform::Error err;
  EXPECT_EQ(Batches(body, 3, &err), (std::vector<SeenBatch>{{{"attlog", "command_reply"}, 1, true}}));
  EXPECT_EQ(err.Text(), whole.err.Text());
  std::vector<std::string> batchLog;
  for (const auto& e : codecLog->Entries()) batchLog.push_back(e.message);
  EXPECT_EQ(batchLog, wholeLog) << "the same entries, in the same order";
}

// Each batch's records are whole while it is handed over, however the batches fall: the
// memory of a batch's records serves the batches after it, and the line that begins a
// batch is read before the full batch ahead of it goes.
TEST_F(PayloadBatchesTest, EveryBatchHoldsItsOwnRecords) {
  std::vector<std::string> pins;
  std::string body;
  for (int i = 0; i < 5000; ++i) {
    // Short PINs and long ones (held outside the record), and lines without a record.
    pins.push_back(i % 7 == 0 ? std::string(24, static_cast<char>('a' + i % 26)) + std::to_string(i)
                              : std::to_string(i));
    body += pins.back() + "\t2024-01-05 08:30:00\t0\t1\n";
    if (i % 11 == 0) body += "\ngarbage\n";
  }
  for (size_t batchItems : {size_t{1}, size_t{2}, size_t{7}, size_t{1000}, size_t{100000}}) {
    SCOPED_TRACE(batchItems);
    std::vector<std::string> seen;
    ParsePayloadInBatches(body, SystemOptions(), batchItems, [&](PayloadBatch& b) {
      for (const ParsedItem& item : b.items) seen.push_back(item.As<model::AttendanceRecord>()->PIN);
      return true;
    });
    EXPECT_EQ(seen, pins);
  }
}

TEST_F(PayloadBatchesTest, AnEmptyBodyGivesOneEmptyLastBatch) {
  EXPECT_EQ(Batches("", 10), (std::vector<SeenBatch>{{{}, 0, true}}));
}

TEST_F(PayloadBatchesTest, StoppingLeavesTheRestUnread) {
  std::string body;
  for (int i = 0; i < 10; ++i) body += kPunch;
  body += "garbage\n";
  platform::Error err;
  const std::vector<SeenBatch> got = Batches(body, 4, &err, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].last);
  EXPECT_FALSE(err) << "the bad line after the stop was never read";
  EXPECT_EQ(codecLog->Count("Payload parsing finished"), 0u);
}

TEST_F(PayloadBatchesTest, OnlyTheFirstLineErrorsAreLogged) {
  std::string body;
  for (int i = 0; i < 25; ++i) body += "garbage" + std::to_string(i) + "\n";
  body += kPunch;
  for (size_t batch : {size_t{4}, size_t{1000}}) {
    SCOPED_TRACE(batch);
    codecLog->Clear();
    platform::Error err;
    Batches(body, batch, &err);
    EXPECT_EQ(err.Text(), "line 1: PARSE_ERROR: line does not match any known protocol format: garbage0");
    std::vector<std::string> failed;
    for (const auto& e : codecLog->Entries()) {
      if (e.message.starts_with("Failed to parse line ")) failed.push_back(e.message);
    }
    ASSERT_EQ(failed.size(), RepeatLogCap::kLimit);
    EXPECT_EQ(failed.front(), "Failed to parse line 1");
    EXPECT_EQ(failed.back(), "Failed to parse line 10");
    EXPECT_EQ(codecLog->Count("Raw line content on error"), RepeatLogCap::kLimit);
    auto summary = codecLog->WithMessage("Further failed lines not logged");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].Field("omitted"), "15");
  }
  // ParsePayload logs the same way.
  codecLog->Clear();
  ParsePayload(body, SystemOptions());
  EXPECT_EQ(codecLog->Count("Raw line content on error"), RepeatLogCap::kLimit);
  EXPECT_EQ(codecLog->WithMessage("Further failed lines not logged").at(0).Field("omitted"), "15");
}

}  // namespace
}  // namespace protocol

namespace protocol {
namespace {

// The warnings a line's reading writes are capped per body like the failed lines.
TEST_F(PayloadBatchesTest, LineWarningsAreCappedPerBody) {
  std::string body;
  for (int i = 0; i < 30; ++i) body += "1\t2024-01-05 08:30:00\tx\t1\n";  // a bad Status each
  ParsePayloadInBatches(body, SystemOptions(), 7, [](PayloadBatch&) { return true; });
  EXPECT_EQ(codecLog->Count("Failed to parse ATTLOG field, using 0"), RepeatLogCap::kLimit);
  auto summary = codecLog->WithMessage("Further line warnings not logged");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary[0].Field("omitted"), "20");

  // Each body has its own count; a line read on its own is never capped.
  codecLog->Clear();
  ParsePayload(std::string(kPunch).replace(24, 1, "x"), SystemOptions());
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(dispatchingParser("1\t2024-01-05 08:30:00\tx\t1").ok());
  EXPECT_EQ(codecLog->Count("Failed to parse ATTLOG field, using 0"), 16u);
  EXPECT_EQ(codecLog->Count("Further line warnings not logged"), 0u);
}

}  // namespace
}  // namespace protocol
