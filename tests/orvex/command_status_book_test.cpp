// The status book at the scale where its storage and index grow: statuses spread over many
// chunks (growing ones, then huge-page ones) and an index rebuilt many times must each stay
// reachable under their own ID with their own fields. The queue's behaviour (hand-out,
// replies, duplicates, parameters) is covered through the provider.
#include "orvex/command_status_book.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex {
namespace {

// Counter IDs as the facade makes them, and now and then the endpoint's long INFO IDs.
std::string IdOf(int i) {
  return i % 97 == 0 ? "srv_info_req_1797314932596993" + std::to_string(i) : std::to_string(1700000000001 + i);
}
const std::string kSerials[] = {"A", "B", "SERIAL-NUMBER-LONGER-THAN-SSO"};
const std::string kTypes[] = {"REBOOT", "DATA UPDATE USERINFO", "INFO"};

TEST(CommandStatusBook, EveryStatusStaysReachableAcrossChunkAndIndexGrowth) {
  constexpr int kCount = 70'000;  // past the growing chunks and across full-size ones
  CommandStatusBook book;
  for (int i = 0; i < kCount; ++i) {
    book.MarkSent(IdOf(i), kSerials[i % 3], kTypes[i % 3 == 0 ? 0 : (i / 3) % 3], platform::Time::FromUnix(i));
  }
  ASSERT_EQ(book.size(), static_cast<size_t>(kCount));

  for (int i = 0; i < kCount; i += 3) {
    model::CommandResponse reply;
    reply.ID = IdOf(i);
    reply.Return = -i;
    const std::string* type = nullptr;
    ASSERT_EQ(book.MarkExecuted(reply, platform::Time::FromUnix(kCount + i), &type),
              CommandStatusBook::ReplyOutcome::kRecorded)
        << i;
    EXPECT_EQ(*type, "REBOOT");
  }
  for (int i = 0; i < kCount; ++i) {
    auto status = book.Get(IdOf(i));
    ASSERT_TRUE(status) << i;
    EXPECT_EQ(status->CommandID, IdOf(i));
    EXPECT_EQ(status->DeviceSN, kSerials[i % 3]);
    EXPECT_EQ(status->CommandType, kTypes[i % 3 == 0 ? 0 : (i / 3) % 3]);
    EXPECT_EQ(status->Sent, platform::Time::FromUnix(i));
    const bool replied = i % 3 == 0;
    EXPECT_EQ(status->Executed, replied ? platform::Time::FromUnix(kCount + i) : platform::Time{}) << i;
    EXPECT_EQ(status->ErrorCode, replied ? -i : 0);
    EXPECT_EQ(status->Success, i == 0);
    EXPECT_EQ(status->ResponseParams.has_value(), replied);
  }

  // A resent ID starts afresh in its old place; unknown IDs stay unknown.
  book.MarkSent(IdOf(0), "C", "INFO", platform::Time::FromUnix(1));
  book.MarkSent(IdOf(kCount - 1), "C", "INFO", platform::Time::FromUnix(2));
  EXPECT_EQ(book.size(), static_cast<size_t>(kCount));
  auto resent = book.Get(IdOf(0));
  ASSERT_TRUE(resent);
  EXPECT_EQ(resent->DeviceSN, "C");
  EXPECT_TRUE(resent->Executed.IsZero());
  EXPECT_FALSE(resent->ResponseParams);
  EXPECT_EQ(book.Get(IdOf(kCount - 1))->Sent, platform::Time::FromUnix(2));
  for (const std::string& unknown : {std::string(), IdOf(kCount), std::string("1700000000000")}) {
    EXPECT_FALSE(book.Get(unknown)) << unknown;
    model::CommandResponse reply;
    reply.ID = unknown;
    const std::string* type = nullptr;
    EXPECT_EQ(book.MarkExecuted(reply, platform::Time::FromUnix(5), &type), CommandStatusBook::ReplyOutcome::kUnknown);
  }
}

TEST(CommandStatusBook, AnEmptyBookKnowsNoID) {
  CommandStatusBook book;
  EXPECT_FALSE(book.Get("1"));
  model::CommandResponse reply;
  reply.ID = "1";
  const std::string* type = nullptr;
  EXPECT_EQ(book.MarkExecuted(reply, platform::Time::FromUnix(5), &type), CommandStatusBook::ReplyOutcome::kUnknown);
}

}  // namespace
}  // namespace orvex
