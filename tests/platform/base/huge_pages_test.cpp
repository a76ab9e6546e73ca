/*
 * Checks that LargeMemory rounds larger requests up to whole, aligned huge pages, keeps small ones
 * exact, and stays writable, also after AdviseHugePages.
 */
#include "platform/base/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

TEST(HugePages, LargeBlocksAreWholeAlignedHugePagesAndSmallOnesAreExact) {
  struct Case {
    size_t asked;
    size_t usable;
    bool aligned;
  };
  // The switch lies just above half a huge page: half stays exact, half plus one byte becomes one
  // full page, and a full page plus one byte becomes two.
  const Case cases[] = {
      {64, 64, false},
      {kHugePageBytes / 2, kHugePageBytes / 2, false},
      {kHugePageBytes / 2 + 1, kHugePageBytes, true},
      {kHugePageBytes, kHugePageBytes, true},
      {kHugePageBytes + 1, 2 * kHugePageBytes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    LargeMemory m(c.asked);
    EXPECT_EQ(m.size(), c.usable);
    // An unaligned row makes no claim, since such a block may still land on a huge page boundary
    // by chance.
    if (c.aligned) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(m.data()) % kHugePageBytes, 0u);
    }
    // The whole usable size is writable.
    std::memset(m.data(), 0xAB, m.size());
    EXPECT_EQ(static_cast<unsigned char*>(m.data())[m.size() - 1], 0xAB);
  }
}

TEST(HugePages, AdviceOnRangesWithoutAWholeHugePageChangesNothing) {
  LargeMemory m(4096);
  AdviseHugePages(m.data(), m.size());  // no whole huge page inside: must not fail or crash
  std::memset(m.data(), 1, m.size());
  EXPECT_EQ(static_cast<unsigned char*>(m.data())[0], 1);
}

}  // namespace
}  // namespace platform
