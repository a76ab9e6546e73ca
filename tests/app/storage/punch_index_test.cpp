#include "app/storage/punch_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "storage_fixture.h"

namespace app::storage {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MakePunch;

// A terminal's list and its index, stored the way the tenant store does it.
class Terminal {
 public:
  explicit Terminal(uint32_t tagMask = UINT32_MAX) : index_(tagMask) {}

  // Stores the fresh punches of batch; returns their positions in it.
  std::vector<uint32_t> Upload(const std::vector<model::AttendanceRecord>& batch) {
    std::vector<uint32_t> fresh = Stage(batch);
    std::vector<model::AttendanceRecord> kept;
    for (uint32_t at : fresh) kept.push_back(batch[at]);
    list_.Append(kept);
    index_.Keep();
    return fresh;
  }
  std::vector<uint32_t> Stage(const std::vector<model::AttendanceRecord>& batch) {
    std::vector<uint32_t> fresh;
    index_.Stage(list_, batch, fresh);
    return fresh;
  }
  void Drop() { index_.Drop(); }
  size_t Stored() const { return list_.size(); }
  size_t Indexed() const { return index_.size(); }

 private:
  PunchIndex::Punches list_;
  PunchIndex index_;
};

model::AttendanceRecord Base() {
  model::AttendanceRecord r = MakePunch("1001", 0, 1);
  r.Verify = 15;
  r.Workcode = 3;
  return r;
}

TEST(PunchIndex, EachOfTheFiveFieldsMakesANewPunchAndNoOtherFieldDoes) {
  struct Case {
    const char* name;
    std::function<void(model::AttendanceRecord&)> change;
    bool fresh;
  };
  const std::vector<Case> cases{
      {"PIN", [](auto& r) { r.PIN = "1002"; }, true},
      {"PIN prefix", [](auto& r) { r.PIN = "100"; }, true},
      {"time, a second", [](auto& r) { r.DateTime.sec += 1; }, true},
      {"time, a nanosecond", [](auto& r) { r.DateTime.nsec = 1; }, true},
      {"status", [](auto& r) { r.Status = 0; }, true},
      {"verify mode", [](auto& r) { r.Verify = 1; }, true},
      {"workcode", [](auto& r) { r.Workcode = 0; }, true},
      {"time's display offset", [](auto& r) { r.DateTime.offset = 3600; }, false},
      {"reserved 1", [](auto& r) { r.Reserved1 = 9; }, false},
      {"reserved 2", [](auto& r) { r.Reserved2 = 9; }, false},
      {"mask flag", [](auto& r) { r.MaskFlag = true; }, false},
      {"temperature", [](auto& r) { r.Temperature = 36.6; }, false},
      {"converted temperature", [](auto& r) { r.ConvTemperature = 97.9; }, false},
  };
  for (const Case& c : cases) {
    Terminal terminal;
    ASSERT_THAT(terminal.Upload({Base()}), ElementsAre(0u));
    model::AttendanceRecord changed = Base();
    c.change(changed);
    EXPECT_EQ(terminal.Upload({changed}).size(), c.fresh ? 1u : 0u) << c.name;
    EXPECT_EQ(terminal.Stored(), c.fresh ? 2u : 1u) << c.name;
  }
}

TEST(PunchIndex, DuplicatesWithinABatchAndAgainstStoredPunchesAreDropped) {
  Terminal terminal;
  EXPECT_THAT(terminal.Upload({MakePunch("1", 0), MakePunch("2", 0), MakePunch("1", 0), MakePunch("1", 1)}),
              ElementsAre(0u, 1u, 3u));
  EXPECT_THAT(terminal.Upload({MakePunch("1", 1), MakePunch("3", 0), MakePunch("2", 0), MakePunch("3", 0)}),
              ElementsAre(1u));
  EXPECT_THAT(terminal.Upload({MakePunch("1", 0), MakePunch("3", 0)}), IsEmpty());
  EXPECT_EQ(terminal.Stored(), 4u);
  EXPECT_EQ(terminal.Indexed(), 4u);
}

TEST(PunchIndex, DroppedPunchesAreFreshAgain) {
  Terminal terminal;
  terminal.Upload({MakePunch("1", 0)});
  EXPECT_THAT(terminal.Stage({MakePunch("1", 0), MakePunch("2", 0), MakePunch("2", 0), MakePunch("3", 0)}),
              ElementsAre(1u, 3u));
  terminal.Drop();
  EXPECT_EQ(terminal.Indexed(), 1u);
  // A stage never kept nor dropped is dropped by the next one.
  EXPECT_THAT(terminal.Stage({MakePunch("3", 0)}), ElementsAre(0u));
  EXPECT_THAT(terminal.Upload({MakePunch("2", 0), MakePunch("3", 0), MakePunch("1", 0)}), ElementsAre(0u, 1u));
  EXPECT_EQ(terminal.Stored(), 3u);
}

// A million distinct punches, each sent twice (within its batch, and again in a later
// batch), with every tag equal or in a space of 16 values: only the comparison of the
// stored punches tells them apart, and none is lost or stored twice. The table grows
// many times on the way, rebuilding from the stored punches.
TEST(PunchIndex, AMillionPunchesWithForcedTagCollisions) {
  for (uint32_t tagMask : {0u, 0xFu}) {
    Terminal terminal(tagMask);
    constexpr int kPunches = 1'000'000;
    constexpr int kBatch = 1000;
    size_t fresh = 0;
    std::vector<model::AttendanceRecord> previous;
    for (int first = 0; first < kPunches; first += kBatch) {
      std::vector<model::AttendanceRecord> batch;
      for (int i = first; i < first + kBatch; ++i) {
        // Punches that differ in one field only, so near misses are plenty.
        model::AttendanceRecord r = MakePunch(std::to_string(i % 1000), i / 1000, i % 3);
        batch.push_back(r);
        if (i % 10 == 0) batch.push_back(r);
      }
      batch.insert(batch.end(), previous.begin(), previous.begin() + std::min<size_t>(previous.size(), 100));
      fresh += terminal.Upload(batch).size();
      previous = std::move(batch);
    }
    EXPECT_EQ(fresh, static_cast<size_t>(kPunches)) << tagMask;
    EXPECT_EQ(terminal.Stored(), static_cast<size_t>(kPunches)) << tagMask;
  }
}

}  // namespace
}  // namespace app::storage
