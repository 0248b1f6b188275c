#include "platform/large_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velmaris {
namespace {

TEST(PlatformLargeMemory, PreparedMemoryKeepsWhatItHoldsAndTakesWrites) {
  // A block already written, a fresh block from the kernel, and ranges that start and end inside a page.
  constexpr std::size_t kBytes = std::size_t{5} << 20;
  std::vector<unsigned char> used(kBytes);
  for (std::size_t i = 0; i < kBytes; ++i) used[i] = static_cast<unsigned char>(i * 7);
  PrepareForFilling(used.data() + 3, kBytes - 5);
  bool kept = true;
  for (std::size_t i = 0; i < kBytes; ++i) kept = kept && used[i] == static_cast<unsigned char>(i * 7);
  EXPECT_TRUE(kept);

  auto* fresh = static_cast<unsigned char*>(AllocateLargeBlock(kBytes));
  ASSERT_NE(fresh, nullptr);
  PrepareForFilling(fresh + 100, kBytes - 100);
  EXPECT_TRUE(std::all_of(fresh, fresh + kBytes, [](unsigned char b) { return b == 0; }));
  std::fill(fresh, fresh + kBytes, static_cast<unsigned char>(0xA5));
  EXPECT_EQ(fresh[kBytes - 1], 0xA5);
  FreeLargeBlock(fresh, kBytes);

  PrepareForFilling(used.data(), 0);  // nothing to prepare
  PrepareForFilling(used.data() + 1, 10);
  EXPECT_EQ(used[1], static_cast<unsigned char>(7));
}

}  // namespace
}  // namespace velmaris
