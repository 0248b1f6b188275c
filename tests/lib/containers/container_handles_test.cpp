/*
 * Checks how container handles behave over their lifetime: a live handle answers its family's tag,
 * while a null, foreign or freed one answers 0 and has no effect. The largest test applies a
 * series of changes to one list and one tree and watches the change count that both share. The
 * other tests cover zero-filling memory calls, the number range of RunError and the failure hook.
 * Sink and writer are state outside the tests, so the hook test puts both back before it ends.
 */
#include "lib/containers/container_handles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/containers/linked_lists.h"
#include "lib/containers/run_error.h"
#include "lib/containers/string_boxes.h"
#include "lib/containers/system_messages.h"
#include "lib/containers/ws_ln_tre.h"

namespace velmaris {
namespace {

TEST(ContainerHandles, CheckAnswersZeroForNullForeignAndFreedHandles) {
  const ContainerHandle list = LnLstNew();
  const ContainerHandle box = WsBoxNew(u"x");
  ASSERT_NE(list, 0);
  ASSERT_NE(box, 0);
  EXPECT_EQ(LnLstValid(list), static_cast<std::int32_t>(ContainerTag::LnLst));
  EXPECT_EQ(LnLstValid(0), 0);
  EXPECT_EQ(LnLstValid(box), 0);
  // A negative number and the largest 32-bit value must answer 0 as well, so a handle can't be
  // used as a table index before its range is checked.
  EXPECT_EQ(LnLstValid(-5), 0);
  EXPECT_EQ(LnLstValid(0x7FFFFFFF), 0);
  EXPECT_EQ(LnLstFree(list), 0);
  EXPECT_EQ(LnLstValid(list), 0);
  EXPECT_EQ(WsBoxFree(box), 0);
}

TEST(ContainerHandles, ReusedSlotNeverRevivesAStaleHandle) {
  std::vector<ContainerHandle> freed;
  // Each round frees its list before the next one is created, which gives the table the chance to
  // hand out the same slot again. The handles must stay positive through all 3000 rounds.
  for (int i = 0; i < 3000; ++i) {
    const ContainerHandle list = LnLstNew();
    ASSERT_GT(list, 0);
    LnLstFree(list);
    freed.push_back(list);
  }
  const ContainerHandle fresh = LnLstNew();
  for (ContainerHandle stale : freed) {
    // The number itself has to differ even where the slot is the same, otherwise an old handle
    // would reach the new list.
    ASSERT_NE(stale, fresh);
    EXPECT_EQ(LnLstCount(stale), 0);
    LnLstAdd(stale, 1);  // a stale handle changes nothing
  }
  // A count of 0 shows that none of the 3000 adds through stale handles landed in the live list.
  EXPECT_EQ(LnLstCount(fresh), 0);
  LnLstFree(fresh);
}

TEST(ContainerHandles, TableTagOfFollowsLifetime) {
  const ContainerHandle list = WsLstNew();
  EXPECT_EQ(detail::HandleTable::Instance().TagOf(list), static_cast<std::uint32_t>(ContainerTag::WsLst));
  WsLstFree(list);
  EXPECT_EQ(detail::HandleTable::Instance().TagOf(list), 0u);
}

TEST(ContainerHandles, EveryChangeToAListOrTreeMovesTheChangeCount) {
  // Readers keep what they found in lists and trees while the count stands, so every change moves it.
  const ContainerHandle list = LnLstNew();
  const ContainerHandle tree = WsLnTreNew();
  for (std::int32_t v : {1, 2, 3}) LnLstPushBack(list, v);
  for (const char16_t* key : {u"a", u"b", u"c"}) WsLnTreSet(tree, key, 1, 0);
  // The clones are taken while both containers still have contents, so the two clear rows have
  // something to remove and the originals stay filled for the reads at the end.
  const ContainerHandle spareList = LnLstClone(list);
  const ContainerHandle spareTree = WsLnTreClone(tree);
  // The rows share one list and one tree, so their order matters. The list goes from 1,2,3 to
  // 0,1,2,3,4, then 9,1,2,3,4, then 9,2,3,4 and ends as 9,2,3; the tree ends with the keys a, b
  // and d. A new row must leave position 1 of the list and key "a" in place for the reads below.
  const struct {
    const char* change;
    std::function<void()> apply;
  } changes[] = {
      {"list created", [] { LnLstFree(LnLstNew()); }},
      {"append", [&] { LnLstPushBack(list, 4); }},
      {"prepend", [&] { LnLstPushFront(list, 0); }},
      {"set an element's value", [&] { LnLstSet(LnLstFirst(list), 9); }},
      {"remove an element", [&] { LnLstDel(list, LnLstNext(LnLstFirst(list))); }},
      {"pop", [&] { LnLstPopBack(list); }},
      {"restore an image", [&] { LnLstFromBin(list, LnLstToBin(list)); }},
      {"clear a list", [&] { LnLstClear(spareList); }},
      {"tree insert", [&] { WsLnTreSet(tree, u"d", 4, 0); }},
      {"tree replace", [&] { WsLnTreSet(tree, u"a", 5, 0); }},
      {"tree node value", [&] { WsLnTreSetNodeValue(WsLnTreGot(tree, u"b"), 6); }},
      {"tree delete", [&] { WsLnTreDel(tree, u"c"); }},
      {"tree compare mode", [&] { WsLnTreSetCompareMode(tree, 1, u""); }},
      {"tree restore", [&] { WsLnTreRestore(tree, WsLnTreStore(tree)); }},
      {"tree clear", [&] { WsLnTreClear(spareTree); }},
      {"tree freed", [] { WsLnTreFree(WsLnTreNew()); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.change);
    const std::uint64_t before = detail::ContainerChanges();
    c.apply();
    // The test asks for a different count, not for a step of one, so a change may move it more
    // than once.
    EXPECT_NE(detail::ContainerChanges(), before);
  }
  // Reads leave it where it is.
  const std::uint64_t before = detail::ContainerChanges();
  EXPECT_NE(LnLstObject(list)->At(1), nullptr);
  EXPECT_GT(LnLstCount(list), 0);
  EXPECT_NE(WsLnTreGot(tree, u"a"), nullptr);
  EXPECT_NE(WsLnTreFirst(tree), nullptr);
  EXPECT_FALSE(LnLstToBin(list).empty());
  EXPECT_EQ(detail::ContainerChanges(), before);
  for (ContainerHandle handle : {list, spareList}) LnLstFree(handle);
  for (ContainerHandle handle : {tree, spareTree}) WsLnTreFree(handle);
}

TEST(MemoryWrappers, ZeroFilledAllocationAndResize) {
  EXPECT_EQ(MemAllocZ(0), nullptr);
  EXPECT_EQ(MemFree(nullptr), nullptr);

  // Resizing a null pointer acts as a fresh allocation, zero-filled like the others.
  auto* block = static_cast<unsigned char*>(MemReAllocZ(nullptr, 24));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(block[i], 0) << i;
  // The pattern tells old bytes from new ones: after the resize, bytes 0 to 23 must still be 0xAB
  // and bytes 24 to 4095 must be 0.
  std::memset(block, 0xAB, 24);

  block = static_cast<unsigned char*>(MemReAllocZ(block, 4096));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(block[i], 0xAB) << i;
  for (int i = 24; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
  EXPECT_EQ(MemFree(block), nullptr);

  void* global = GMemAllocZ(8);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(GMemFree(global), nullptr);
}

TEST(RunErrorType, CarriesNumberAndProcedureName) {
  try {
    RaiseRunError("WsLnTreSet", 155);
    FAIL() << "no exception";
  } catch (const RunError& error) {
    EXPECT_EQ(error.number(), 155);
    EXPECT_EQ(error.procedure(), "WsLnTreSet");
    // A search with start position 0 can match at the very beginning and nowhere else, so the
    // message has to open with the procedure name.
    EXPECT_EQ(std::string(error.what()).rfind("WsLnTreSet", 0), 0u);
  }
  // Numbers outside 1 to 255 turn into 5: 0 and 256 do, while 255 is kept.
  EXPECT_EQ(RunError("X", 0).number(), 5);
  EXPECT_EQ(RunError("X", 256).number(), 5);
  EXPECT_EQ(RunError("X", 255).number(), 255);
}

TEST(LibErrorHook, WritesOnlyToAnEnabledSink) {
  std::vector<std::string> lines;
  SetSystemMessagesWriter([&](std::string_view line) { lines.emplace_back(line); });
  // The writer is set but the sink is still off, so this report has to vanish.
  RaiseLibError("QdArrGet", 152);
  EXPECT_TRUE(lines.empty());
  SetSystemMessagesEnabled(true);
  RaiseLibError("QdArrGet", 152);
  // Switched off and detached before the ASSERT below, which leaves the test on failure; the
  // writer holds a reference to the local vector and must not outlive it.
  SetSystemMessagesEnabled(false);
  SetSystemMessagesWriter(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "QdArrGet: 152\r\n");
}

}  // namespace
}  // namespace velmaris
