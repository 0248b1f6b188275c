#include "lib/containers/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "lib/containers/container_handles.h"
#include "lib/containers/linked_lists.h"
#include "lib/containers/ws_ln_tre.h"

namespace velmaris::detail {
namespace {

TEST(BlockPool, HandsOutDistinctAlignedBlocksAndReusesTheLastReleasedFirst) {
  BlockPool pool(40);
  EXPECT_EQ(pool.BlockSize() % alignof(std::max_align_t), 0u);
  EXPECT_GE(pool.BlockSize(), 40u);
  // More blocks than one slab holds, each written in full without disturbing the others.
  std::vector<void*> blocks;
  std::set<void*> distinct;
  for (int i = 0; i < 5000; ++i) {
    void* block = pool.Allocate();
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
    std::memset(block, i & 0xFF, 40);
    blocks.push_back(block);
    distinct.insert(block);
  }
  EXPECT_EQ(distinct.size(), blocks.size());
  for (int i = 0; i < 5000; ++i) {
    EXPECT_EQ(static_cast<unsigned char*>(blocks[static_cast<size_t>(i)])[39], static_cast<unsigned char>(i & 0xFF));
  }
  pool.Deallocate(blocks[10]);
  pool.Deallocate(blocks[20]);
  EXPECT_EQ(pool.Allocate(), blocks[20]);
  EXPECT_EQ(pool.Allocate(), blocks[10]);
  pool.Deallocate(nullptr);
}

TEST(BlockPool, ListAndTreeObjectsComeFromTheirPools) {
  // A freed list's object is the one the next new list gets; the handle still differs (a new generation or slot).
  const ContainerHandle first = LnLstNew();
  LnLst* object = LnLstObject(first);
  LnLstFree(first);
  const ContainerHandle second = LnLstNew();
  EXPECT_NE(second, first);
  EXPECT_EQ(LnLstObject(second), object);
  EXPECT_EQ(LnLstObject(first), nullptr);
  EXPECT_EQ(LnLstCount(second), 0);
  LnLstFree(second);

  const ContainerHandle tree = WsLnTreNew();
  WsLnTre* treeObject = WsLnTreObject(tree);
  WsLnTreSet(tree, u"a", 1, 0);
  WsLnTreFree(tree);
  const ContainerHandle again = WsLnTreNew();
  EXPECT_EQ(WsLnTreObject(again), treeObject);
  EXPECT_EQ(WsLnTreCount(again), 0);
  EXPECT_EQ(WsLnTreGet(again, u"a"), 0);
  WsLnTreFree(again);
}

}  // namespace
}  // namespace velmaris::detail
