/*
 * Checks a growing vector of 32-bit integers with positions counted from 0. Reads and deletes
 * outside the range answer 0, a failed search answers -1, and writes there change nothing. Handles
 * of other containers are refused in the same quiet way.
 */
#include "lib/containers/pointer_vector.h"

#include <gtest/gtest.h>

#include <vector>

#include "lib/containers/linked_lists.h"

namespace velmaris {
namespace {

std::vector<std::int32_t> Items(ContainerHandle vector) {
  std::vector<std::int32_t> items;
  for (std::int32_t i = 0; i < LnVecCount(vector); ++i) items.push_back(LnVecGet(vector, i));
  return items;
}

TEST(LnVec, CapacityDoublesFromEight) {
  const ContainerHandle vector = LnVecNew();
  EXPECT_EQ(LnVecCapacity(vector), 0);
  // The first add allocates room for 8, and the ninth, at index 8, doubles it to 16.
  const std::vector<std::int32_t> expected = {8, 8, 8, 8, 8, 8, 8, 8, 16, 16};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    LnVecAdd(vector, static_cast<std::int32_t>(i));
    EXPECT_EQ(LnVecCapacity(vector), expected[i]) << i;
  }
  // Reserving keeps to doubling: from 16 over 32 to 64, the first size that holds 33. A negative
  // request succeeds without touching the elements.
  EXPECT_EQ(LnVecReserve(vector, 33), 1);
  EXPECT_EQ(LnVecCapacity(vector), 64);
  EXPECT_EQ(LnVecReserve(vector, -1), 1);
  EXPECT_EQ(LnVecCount(vector), 10);
  LnVecClear(vector);
  // Clearing gives the storage back as well, so growth starts again from nothing.
  EXPECT_EQ(LnVecCapacity(vector), 0);
  EXPECT_EQ(LnVecFree(vector), 0);
}

TEST(LnVec, InsertDeleteFindAndRanges) {
  const ContainerHandle vector = LnVecNew();
  for (std::int32_t v : {5, 6, 7}) LnVecAdd(vector, v);
  LnVecIns(vector, 3, 8);  // at count: appends
  LnVecIns(vector, 5, 9);  // beyond: refused
  LnVecIns(vector, -1, 9);
  EXPECT_EQ(Items(vector), (std::vector<std::int32_t>{5, 6, 7, 8}));
  LnVecIns(vector, 1, 4);
  EXPECT_EQ(Items(vector), (std::vector<std::int32_t>{5, 4, 6, 7, 8}));
  EXPECT_EQ(LnVecDel(vector, 0), 5);
  EXPECT_EQ(LnVecDel(vector, 9), 0);
  EXPECT_EQ(Items(vector), (std::vector<std::int32_t>{4, 6, 7, 8}));
  EXPECT_EQ(LnVecGet(vector, -1), 0);
  EXPECT_EQ(LnVecGet(vector, 4), 0);
  // With four elements, index 3 is the last one that can be set. Index 4 equals the count and is
  // ignored: unlike an insert, a set does not append.
  LnVecSet(vector, 3, 1);
  LnVecSet(vector, 4, 1);
  EXPECT_EQ(LnVecFind(vector, 1), 3);
  EXPECT_EQ(LnVecFind(vector, 99), -1);
  EXPECT_EQ(LnVecFind(0, 1), -1);
  LnVecFree(vector);
}

TEST(LnVec, ForeignHandlesAreRefused) {
  const ContainerHandle list = LnLstNew();
  EXPECT_EQ(LnVecFree(list), list);
  EXPECT_EQ(LnVecValid(list), 0);
  // Neither family may see this add, so both counts are checked.
  LnVecAdd(list, 1);
  EXPECT_EQ(LnVecCount(list), 0);
  EXPECT_EQ(LnLstCount(list), 0);
  EXPECT_EQ(LnVecReserve(list, 4), 0);
  EXPECT_EQ(LnVecFree(0), 0);
  LnLstFree(list);
}

}  // namespace
}  // namespace velmaris
