/*
 * Exercises the list of 32-bit integers and its two text relatives, mostly through handles. The
 * stack, queue and deque names are views of one list: stack and queue both push at the back, the
 * stack pops there and the queue pops at the front. Byte images start with a count, followed by
 * the elements. On a bad image the integer list keeps the values it could read, while the text
 * lists refuse the whole image and stay as they were.
 */
#include "lib/containers/linked_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/containers/string_boxes.h"
#include "container_test_helpers.h"

namespace velmaris {
namespace {

using testing_support::Int32Image;

// Follows the links until they end and ignores the stored count, so comparing both can reveal a
// broken link or a wrong count.
std::vector<std::int32_t> Values(ContainerHandle list) {
  std::vector<std::int32_t> out;
  for (LnLstNode* node = LnLstFirst(list); node != nullptr; node = LnLstNext(node)) out.push_back(LnLstValue(node));
  return out;
}

TEST(LnLst, PositionsFollowEveryKindOfChange) {
  // Every change is followed by reads of every position, backward, against a plain vector.
  const ContainerHandle list = LnLstNew();
  // The reference reaches into the container behind the handle, so it must not be used after the
  // list is freed at the end.
  LnLst& l = *LnLstObject(list);
  std::vector<std::int32_t> model;
  // A failing ASSERT in here leaves the lambda but not the test, so later steps still run; the
  // trace names the step that failed.
  auto expectSame = [&](const char* step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(l.Count(), static_cast<std::int32_t>(model.size()));
    for (std::int32_t i = l.Count() - 1; i >= 0; --i) {
      ASSERT_NE(l.At(i), nullptr) << i;
      EXPECT_EQ(l.At(i)->value, model[static_cast<std::size_t>(i)]) << i;
    }
    // Positions just outside the range, -1 and the count itself, must give null.
    EXPECT_EQ(l.At(-1), nullptr);
    EXPECT_EQ(l.At(l.Count()), nullptr);
  };
  for (std::int32_t v = 0; v < 40; ++v) {
    l.PushBack(v);
    model.push_back(v);
  }
  expectSame("appended");
  // Positions 0 to 39 have been read by now, so whatever the list remembers from those reads has
  // to take in position 40 as well.
  l.PushBack(40);
  model.push_back(40);
  expectSame("appended after the table was built");
  l.Erase(l.Last());
  model.pop_back();
  expectSame("last erased");
  // Removing position 20 moves the later elements down by one: value 21 is now found at position
  // 20, and the count drops to 39.
  l.Erase(l.At(20));
  model.erase(model.begin() + 20);
  expectSame("middle erased");
  // A new head shifts every position by one, so a position remembered from earlier reads would now
  // give the wrong node.
  l.PushFront(-1);
  model.insert(model.begin(), -1);
  expectSame("prepended");
  l.Erase(l.First());
  model.erase(model.begin());
  expectSame("first erased");
  // The leading 3 is the count, so the list holds 7, 8 and 9 afterwards and nothing of its former
  // contents.
  l.FromBin(Int32Image({3, 7, 8, 9}));
  model = {7, 8, 9};
  expectSame("restored");
  l.Clear();
  model.clear();
  expectSame("cleared");
  EXPECT_EQ(LnLstFree(list), 0);
}

TEST(LnLst, WalkVisitsValuesInOrder) {
  const ContainerHandle list = LnLstNew();
  for (std::int32_t v : {5, 6, 7}) LnLstAdd(list, v);
  LnLstNode* node = LnLstFirst(list);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(LnLstValue(node), 5);
  node = LnLstNext(node);
  EXPECT_EQ(LnLstValue(node), 6);
  node = LnLstNext(node);
  EXPECT_EQ(LnLstValue(node), 7);
  EXPECT_EQ(LnLstNext(node), nullptr);
  // Null nodes are accepted: the next node is null, the value is 0 and setting a value does
  // nothing. A walk may therefore step past the end without a check of its own.
  EXPECT_EQ(LnLstNext(nullptr), nullptr);
  EXPECT_EQ(LnLstValue(nullptr), 0);
  LnLstSet(nullptr, 3);
  LnLstSet(LnLstFirst(list), 9);
  EXPECT_EQ(Values(list), (std::vector<std::int32_t>{9, 6, 7}));
  EXPECT_EQ(LnLstFree(list), 0);
}

TEST(LnLst, DeleteNodesRelinksHeadAndTail) {
  const ContainerHandle list = LnLstNew();
  for (std::int32_t v : {5, 6, 7}) LnLstAdd(list, v);
  // Three removals cover the different relinking cases: a middle node, then the head, then the
  // sole node left, which is head and tail at once.
  LnLstDel(list, LnLstNext(LnLstFirst(list)));
  EXPECT_EQ(Values(list), (std::vector<std::int32_t>{5, 7}));
  EXPECT_EQ(LnLstCount(list), 2);
  LnLstDel(list, LnLstFirst(list));
  EXPECT_EQ(LnLstPeekBack(list), 7);
  LnLstDel(list, LnLstFirst(list));
  EXPECT_EQ(LnLstCount(list), 0);
  EXPECT_EQ(LnLstFirst(list), nullptr);
  // The tail has to be reset together with the head; if it still pointed at the removed node, the
  // next append would link to that node.
  EXPECT_EQ(LnLstObject(list)->Last(), nullptr);
  // A null node is ignored, with a valid list as well as with a null one.
  LnLstDel(list, nullptr);
  LnLstDel(0, nullptr);
  // Reused nodes after deletion keep the list sound.
  for (std::int32_t v = 0; v < 100; ++v) LnLstPushFront(list, v);
  EXPECT_EQ(LnLstCount(list), 100);
  // Pushing 0 to 99 at the front reverses their order, so the last value pushed is in front and 0
  // is at the back.
  EXPECT_EQ(LnLstPeekFront(list), 99);
  EXPECT_EQ(LnLstPeekBack(list), 0);
  LnLstFree(list);
}

TEST(LnLst, NodesStayPutAcrossGrowthClearAndReuse) {
  const ContainerHandle list = LnLstNew();
  std::vector<std::int32_t> expected;
  for (std::int32_t v = 0; v < 40; ++v) {
    LnLstAdd(list, v);
    expected.push_back(v);
  }
  // A node taken early (held inside the list object) and one taken late (from a chunk) keep their values.
  LnLstNode* early = LnLstFirst(list);
  LnLstNode* late = LnLstObject(list)->Last();
  EXPECT_EQ(LnLstValue(early), 0);
  EXPECT_EQ(LnLstValue(late), 39);
  EXPECT_EQ(Values(list), expected);
  // This removes value 1. The next add brings the count back to 40, and the walk must show 40 at
  // the end, not in the gap where the released node used to be.
  LnLstDel(list, LnLstNext(early));
  expected.erase(expected.begin() + 1);
  LnLstAdd(list, 40);  // takes the released node
  expected.push_back(40);
  EXPECT_EQ(Values(list), expected);
  EXPECT_EQ(LnLstValue(early), 0);
  // Clearing ends the life of the elements, so early and late must not be read from here on.
  LnLstClear(list);
  EXPECT_EQ(LnLstCount(list), 0);
  EXPECT_EQ(Values(list), std::vector<std::int32_t>{});
  // Filling the list again after a clear must give the new values alone, in order, with working
  // links at both ends for the pops.
  for (std::int32_t v : {7, 8, 9, 10, 11, 12}) LnLstAdd(list, v);
  EXPECT_EQ(Values(list), (std::vector<std::int32_t>{7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(LnLstPopFront(list), 7);
  EXPECT_EQ(LnLstPopBack(list), 12);
  EXPECT_EQ(Values(list), (std::vector<std::int32_t>{8, 9, 10, 11}));
  LnLstFree(list);
}

TEST(LnLst, StackQueueAndDequeViews) {
  const ContainerHandle list = LnLstNew();
  // Popping an empty list answers 0 and must not take the count below 0. A stored 0 gives the same
  // answer, so callers who need the difference have to ask for the count.
  EXPECT_EQ(LnLstPopFront(list), 0);
  EXPECT_EQ(LnLstPopBack(list), 0);
  EXPECT_EQ(LnLstCount(list), 0);
  // 1 and 2 go to the back, then 0 and -1 to the front, which gives -1, 0, 1, 2.
  LnLstStkPush(list, 1);
  LnLstQuePush(list, 2);
  LnLstPrepend(list, 0);
  LnLstDeqPushFront(list, -1);
  EXPECT_EQ(Values(list), (std::vector<std::int32_t>{-1, 0, 1, 2}));
  EXPECT_EQ(LnLstStkPeek(list), 2);
  EXPECT_EQ(LnLstQuePeek(list), -1);
  EXPECT_EQ(LnLstStkPop(list), 2);
  EXPECT_EQ(LnLstQuePop(list), -1);
  EXPECT_EQ(LnLstDeqPopBack(list), 1);
  EXPECT_EQ(LnLstDeqPopFront(list), 0);
  EXPECT_EQ(LnLstCount(list), 0);
  LnLstFree(list);
}

TEST(LnLst, ByteImagesAndLenientRestore) {
  const ContainerHandle list = LnLstNew();
  // An empty list still writes its count, so the image is four bytes long and not empty.
  EXPECT_EQ(LnLstToBin(list), Int32Image({0}));
  LnLstAdd(list, 1);
  LnLstAdd(list, 2);
  EXPECT_EQ(LnLstToBin(list), Int32Image({2, 1, 2}));

  struct Case {
    std::string image;
    std::vector<std::int32_t> values;
  };
  // The rows are restored into one list that starts with 1, 2. The negative count follows a row
  // that left 4, 5 behind, so it also shows that an image without usable values empties the list.
  const Case cases[] = {
      {Int32Image({3, 10, -20}), {10, -20}},   // claims 3, holds 2
      {Int32Image({2, 4, 5, 6}), {4, 5}},      // bytes after the counted values are ignored
      {Int32Image({-1, 4}), {}},               // negative count reads nothing
      {std::string("\1\0", 2), {}},       // shorter than a count
      {Int32Image({1}) + "\7\0", {}},          // a value cut short
  };
  for (const Case& c : cases) {
    LnLstFromBin(list, c.image);
    EXPECT_EQ(Values(list), c.values);
    EXPECT_EQ(LnLstCount(list), static_cast<std::int32_t>(c.values.size()));
  }
  LnLstFree(list);
}

TEST(LnLst, CloneCopiesInOrder) {
  const ContainerHandle list = LnLstNew();
  for (std::int32_t v : {3, 1, 2}) LnLstAdd(list, v);
  // The clone has nodes of its own, and both lists have to be freed.
  const ContainerHandle copy = LnLstClone(list);
  ASSERT_NE(copy, 0);
  EXPECT_EQ(Values(copy), (std::vector<std::int32_t>{3, 1, 2}));
  EXPECT_EQ(Values(list), (std::vector<std::int32_t>{3, 1, 2}));
  EXPECT_EQ(LnLstClone(0), 0);
  LnLstFree(copy);
  LnLstFree(list);
}

TEST(Lists, FreeOfAnotherFamilyAnswersTheHandle) {
  const ContainerHandle words = WsLstNew();
  const ContainerHandle numbers = LnLstNew();
  // Free answers 0 when the list is gone or the handle was null, and gives the handle back when it
  // refuses. A caller that stores the result therefore keeps a handle it still has to free
  // elsewhere.
  EXPECT_EQ(LnLstFree(words), words);
  EXPECT_EQ(AsLstFree(numbers), numbers);
  EXPECT_EQ(WsLstFree(numbers), numbers);
  // The refused call above must have left the text list alive.
  EXPECT_EQ(WsLstValid(words), static_cast<std::int32_t>(ContainerTag::WsLst));
  EXPECT_EQ(LnLstFree(0), 0);
  EXPECT_EQ(WsLstFree(words), 0);
  EXPECT_EQ(LnLstFree(numbers), 0);
  EXPECT_EQ(LnLstFree(numbers), numbers);  // already freed: no longer a list
}

TEST(TextLists, CoreOperationsCopyTexts) {
  const ContainerHandle list = WsLstNew();
  // Popping an empty text list gives an empty text, the counterpart of 0 in the integer list.
  EXPECT_EQ(WsLstPopFront(list), u"");
  WsLstAdd(list, u"b");
  WsLstPrepend(list, u"a");
  WsLstDeqPushBack(list, u"c");
  EXPECT_EQ(WsLstCount(list), 3);
  EXPECT_EQ(WsLstPeekFront(list), u"a");
  EXPECT_EQ(WsLstStkPeek(list), u"c");
  // Copied before the pops, so the copy must still count 3 when the original is down to 1.
  const ContainerHandle copy = WsLstClone(list);
  EXPECT_EQ(WsLstStkPop(list), u"c");
  EXPECT_EQ(WsLstQuePop(list), u"a");
  EXPECT_EQ(WsLstCount(list), 1);
  EXPECT_EQ(WsLstCount(copy), 3);
  WsLstClear(copy);
  EXPECT_EQ(WsLstCount(copy), 0);
  WsLstFree(copy);
  WsLstFree(list);

  const ContainerHandle bytes = AsLstNew();
  AsLstQuePush(bytes, "x");
  AsLstDeqPushFront(bytes, "w");
  EXPECT_EQ(AsLstDeqPopBack(bytes), "x");
  EXPECT_EQ(AsLstDeqPeekBack(bytes), "w");
  AsLstFree(bytes);
}

TEST(TextLists, ByteImagesRoundTrip) {
  const ContainerHandle bytes = AsLstNew();
  AsLstAdd(bytes, "ab");
  AsLstAdd(bytes, "");
  const std::string image = AsLstToBin(bytes);
  // Each text is written as its length and its bytes, and an empty one still takes a length: 4 + 4
  // + 2 + 4 = 14 bytes.
  EXPECT_EQ(image, Int32Image({2, 2}) + "ab" + Int32Image({0}));
  EXPECT_EQ(image.size(), 14u);
  const ContainerHandle restored = AsLstNew();
  AsLstFromBin(restored, image);
  EXPECT_EQ(AsLstToBin(restored), image);
  // A zero-length image is accepted and empties the list, unlike an image of one to three bytes,
  // such as the three-byte one in the next test.
  AsLstFromBin(restored, "");
  EXPECT_EQ(AsLstCount(restored), 0);

  const ContainerHandle wide = WsLstNew();
  WsLstAdd(wide, u"A");
  // Wide texts store each code unit as a full 32-bit number, so "A" becomes 65 after the count 1
  // and the length 1.
  EXPECT_EQ(WsLstToBin(wide), Int32Image({1, 1, 65}));
  // The highest code unit, 0xFFFF, must survive the trip through a signed 32-bit number.
  WsLstAdd(wide, u"\xFFFF\x00E9");
  const std::string wide_image = WsLstToBin(wide);
  const ContainerHandle wide_copy = WsLstNew();
  WsLstFromBin(wide_copy, wide_image);
  EXPECT_EQ(WsLstPopFront(wide_copy), u"A");
  EXPECT_EQ(WsLstPopFront(wide_copy), u"\xFFFF\x00E9");
  EXPECT_EQ(AsLstFree(bytes), 0);
  EXPECT_EQ(AsLstFree(restored), 0);
  EXPECT_EQ(WsLstFree(wide), 0);
  EXPECT_EQ(WsLstFree(wide_copy), 0);
}

TEST(TextLists, MalformedImagesLeaveTheListUnchanged) {
  // The valid image the first bad one is built from: a single extra byte is enough to have it
  // refused.
  const std::string good_as = Int32Image({2, 2}) + "ab" + Int32Image({0});
  const std::string as_images[] = {
      good_as + "x",                 // one byte too many
      std::string("\1\0\0", 3),      // shorter than a count
      Int32Image({-1}),                   // negative count
      Int32Image({1, -1}),                // negative length
      Int32Image({1, 5}) + "abc",         // text runs past the end
      Int32Image({2, 1}) + "a",           // second element missing
  };
  const ContainerHandle bytes = AsLstNew();
  AsLstAdd(bytes, "keep");
  // One list serves for all images, so "keep" must survive them one after another. That requires
  // an image to be checked to its end before the old contents are dropped.
  for (const std::string& image : as_images) {
    AsLstFromBin(bytes, image);
    ASSERT_EQ(AsLstCount(bytes), 1);
    EXPECT_EQ(AsLstPeekFront(bytes), "keep");
  }
  AsLstFree(bytes);

  // Code units must lie between 0 and 65535, so 65536 and -1 are refused and not cut down to 16
  // bits.
  const std::string ws_images[] = {
      Int32Image({1, 1, 65536}),          // code unit out of range
      Int32Image({1, 1, -1}),
      Int32Image({1, 2, 65}),             // unit missing
      Int32Image({1, 1, 65, 0}),          // bytes left over
  };
  const ContainerHandle wide = WsLstNew();
  WsLstAdd(wide, u"keep");
  for (const std::string& image : ws_images) {
    WsLstFromBin(wide, image);
    ASSERT_EQ(WsLstCount(wide), 1);
    EXPECT_EQ(WsLstPeekFront(wide), u"keep");
  }
  WsLstFree(wide);
}

}  // namespace
}  // namespace velmaris
