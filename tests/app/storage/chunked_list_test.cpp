/*
 * Fills a list by appending spans and checks it by index against a plain vector.
 */
#include "app/storage/chunked_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace app::storage {
namespace {

TEST(ChunkedList, PositionsReachEveryElementAcrossChunks) {
  ChunkedList<int64_t> list;
  std::vector<int64_t> values;
  for (int64_t i = 0; i < 1'500'000; ++i) values.push_back(i * 7);
  // The first 150 appends carry 9973 values each and the last one the remaining 4050, hence the
  // std::min.
  for (size_t at = 0; at < values.size(); at += 9973) {
    list.Append(std::span(values).subspan(at, std::min<size_t>(9973, values.size() - at)));
  }
  ASSERT_EQ(list.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(list[i], values[i]) << i;
}

}  // namespace
}  // namespace app::storage
