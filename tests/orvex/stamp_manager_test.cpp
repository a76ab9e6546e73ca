/*
 * Checks the per-name stamp records that StampManager creates on first use and hands out as shared
 * pointers. GetStamps returns the live record, Snapshot copies its entries, and UpdateStamp
 * changes one entry, chosen by table name. Since callers and manager share one record, an update
 * shows through pointers taken earlier. The last test races first uses from several threads to
 * show that they still agree on a single record.
 */
#include "orvex/stamp_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace orvex {
namespace {

TEST(StampManager, FirstUseMakesElevenZeroEntriesAndLaterCallsShareTheRecord) {
  StampManager manager;
  auto first = manager.GetStamps("SN1");
  ASSERT_NE(first, nullptr);
  const model::StampMap entries = first->Snapshot();
  ASSERT_EQ(entries.size(), 11u);
  for (std::string_view key : model::kStampKeys) EXPECT_EQ(entries.at(std::string(key)), 0) << key;
  // Comparing shared pointers compares addresses, so this demands the same record and not merely
  // equal contents.
  EXPECT_EQ(manager.GetStamps("SN1"), first);
  EXPECT_NE(manager.GetStamps("SN2"), first);
}

TEST(StampManager, TableNamesMapToTheirKeysExactly) {
  struct Case {
    std::string table;
    std::string key;  // empty: ignored
  };
  // "FP" is the one accepted name that differs from its key, and it lands on the same entry as
  // "FINGERTMP". Matching is exact: lower case, a trailing space, "OPLOG" and the empty name
  // change nothing.
  const std::vector<Case> cases = {
      {"ATTLOG", "ATTLOG"}, {"OPERLOG", "OPERLOG"}, {"ATTPHOTO", "ATTPHOTO"},   {"BIODATA", "BIODATA"},
      {"IDCARD", "IDCARD"}, {"ERRORLOG", "ERRORLOG"}, {"USERINFO", "USERINFO"}, {"FP", "FINGERTMP"},
      {"FINGERTMP", "FINGERTMP"}, {"FACE", "FACE"}, {"USERPIC", "USERPIC"},     {"BIOPHOTO", "BIOPHOTO"},
      {"OPLOG", ""},        {"attlog", ""},         {"", ""},                   {"ATTLOG ", ""},
  };
  for (const Case& c : cases) {
    // A fresh manager for each case keeps one case's 42 from showing up in the next.
    StampManager manager;
    manager.UpdateStamp("SN", c.table, 42);
    const model::StampMap entries = manager.GetStamps("SN")->Snapshot();
    // The count stays at eleven even for ignored names, so an unknown table does not add an entry.
    EXPECT_EQ(entries.size(), 11u) << c.table;
    for (const auto& [key, value] : entries) {
      EXPECT_EQ(value, key == c.key ? 42 : 0) << "table " << c.table << " key " << key;
    }
  }
}

TEST(StampManager, UpdatesReplaceEvenWithSmallerValuesAndShowThroughEveryReference) {
  StampManager manager;
  auto held = manager.GetStamps("SN");
  manager.UpdateStamp("SN", "ATTLOG", 500);
  EXPECT_EQ(held->Get("ATTLOG"), 500);
  manager.UpdateStamp("SN", "ATTLOG", 7);
  EXPECT_EQ(held->Get("ATTLOG"), 7);
}

TEST(StampManagerConcurrency, RacingFirstUsesAllGetTheSameRecord) {
  for (int round = 0; round < 20; ++round) {
    StampManager manager;
    constexpr int kThreads = 8;
    std::vector<std::shared_ptr<model::Stamps>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        // Even-numbered threads start with an update and odd ones with a read, so both calls
        // compete to create the record. Writing i + 1 keeps thread 0 from storing 0, which would
        // look like no update at all.
        if (i % 2 == 0) manager.UpdateStamp("SN", "OPERLOG", i + 1);
        // The vector is sized beforehand and each thread writes its own element, so this needs no
        // lock.
        seen[i] = manager.GetStamps("SN");
      });
    }
    for (auto& t : threads) t.join();
    // The pointers in seen keep their records alive, so two different records could not share an
    // address here.
    const std::set<model::Stamps*> distinct = [&] {
      std::set<model::Stamps*> s;
      for (auto& p : seen) s.insert(p.get());
      return s;
    }();
    ASSERT_EQ(distinct.size(), 1u);
    EXPECT_NE(seen[0]->Get("OPERLOG"), 0);  // no update landed on a dropped record
  }
}

}  // namespace
}  // namespace orvex
