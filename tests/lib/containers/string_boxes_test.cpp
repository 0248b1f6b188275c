/*
 * Checks boxes that hold one string behind a handle, bytes for AsBox and 16-bit code units for
 * WsBox, and the comparison callbacks that work on two WsBox handles. Reading through an unusable
 * WsBox handle gives an empty text, and writing through it does nothing. The plain comparisons are
 * tested for -1, 0 and 1, while the weight table version answers a difference.
 */
#include "lib/containers/string_boxes.h"

#include <gtest/gtest.h>

#include <string>

namespace velmaris {
namespace {

TEST(StringBoxes, StoreAndReadCopies) {
  const ContainerHandle as = AsBoxNew("");
  ASSERT_NE(as, 0);
  EXPECT_EQ(AsBoxGet(as), "");
  // The explicit length keeps the zero byte and what follows it; a box must not stop at the zero.
  AsBoxSet(as, std::string("a\0b", 3));
  EXPECT_EQ(AsBoxGet(as), std::string("a\0b", 3));
  EXPECT_EQ(AsBoxFree(as), 0);

  const ContainerHandle ws = WsBoxNew(u"0123456789");
  WsBoxSet(ws, u"abc");
  EXPECT_EQ(WsBoxGet(ws), u"abc");
  ASSERT_NE(WsBoxObject(ws), nullptr);
  // Three units must be left of the former ten, so the length shrinks with the text.
  EXPECT_EQ(WsBoxObject(ws)->text.size(), 3u);
  WsBoxClear(ws);
  EXPECT_EQ(WsBoxGet(ws), u"");
  EXPECT_EQ(WsBoxFree(ws), 0);

  const ContainerHandle empty = WsBoxNewEmpty();
  EXPECT_EQ(WsBoxGet(empty), u"");
  WsBoxFree(empty);
}

TEST(StringBoxes, InvalidHandlesAreRefusedQuietly) {
  const ContainerHandle as = AsBoxNew("bytes");
  const ContainerHandle dead = WsBoxNew(u"gone");
  WsBoxFree(dead);
  // Null, a box of the other family and a freed box are the three ways a handle can be wrong here.
  for (ContainerHandle bad : {0, as, dead}) {
    WsBoxSet(bad, u"x");
    EXPECT_EQ(WsBoxGet(bad), u"");
    // Free answers 0 even when it refuses, unlike the list functions, which give the handle back.
    // The result therefore doesn't tell whether a box was freed.
    EXPECT_EQ(WsBoxFree(bad), 0);
  }
  EXPECT_EQ(AsBoxGet(as), "bytes");  // a WsBox call on an AsBox touched nothing
  EXPECT_EQ(AsBoxFree(as), 0);
  EXPECT_EQ(AsBoxFree(as), 0);  // freeing twice answers 0 too
}

TEST(StringBoxes, CompareCallbacks) {
  struct Case {
    std::u16string a, b;
    std::int32_t ordinal, no_case;
  };
  // "B" (66) comes before "a" (97) by code unit but after it when case is ignored. 0xFFFF must
  // compare as the highest unit, not as a negative number.
  const Case cases[] = {
      {u"abc", u"abd", -1, -1}, {u"ab", u"abc", -1, -1}, {u"B", u"a", -1, 1},
      {u"abc", u"ABC", 1, 0},   {u"", u"", 0, 0},         {u"\xFFFF", u"a", 1, 1},
  };
  for (const Case& c : cases) {
    const ContainerHandle a = WsBoxNew(c.a);
    const ContainerHandle b = WsBoxNew(c.b);
    EXPECT_EQ(WsBoxCompare(a, b, 0), c.ordinal) << std::string(c.a.begin(), c.a.end());
    EXPECT_EQ(WsBoxCompareNoCase(a, b, 0), c.no_case) << std::string(c.a.begin(), c.a.end());
    WsBoxFree(a);
    WsBoxFree(b);
  }
}

TEST(StringBoxes, CompareThroughWeightTable) {
  const ContainerHandle a = WsBoxNew(u"abc");
  const ContainerHandle b = WsBoxNew(u"abd");
  // A table needs 65536 entries, one for each code unit; with one fewer the answer is 0 although
  // the texts differ.
  const ContainerHandle short_table = WsBoxNew(std::u16string(65535, u'\1'));
  EXPECT_EQ(WsBoxCompareTable(a, b, short_table), 0);

  const ContainerHandle zero_table = WsBoxNew(std::u16string(65536, u'\0'));
  const ContainerHandle longer = WsBoxNew(u"abcde");
  // With equal weights the common part decides nothing, so the difference in length is the answer:
  // 3 - 5 = -2.
  EXPECT_EQ(WsBoxCompareTable(a, longer, zero_table), -2);
  EXPECT_EQ(WsBoxCompareTable(a, b, zero_table), 0);

  // Weights reverse the order of 'c' and 'd'.
  std::u16string weights(65536, u'\0');
  // Each unit first gets its own value as its weight, then two are changed. The texts first differ
  // at 'c' against 'd', so the result is 200 - 100 = 100, where the plain order would make "abc"
  // the smaller one.
  for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<char16_t>(i);
  weights[u'c'] = 200;
  weights[u'd'] = 100;
  const ContainerHandle table = WsBoxNew(weights);
  EXPECT_EQ(WsBoxCompareTable(a, b, table), 100);
  EXPECT_EQ(WsBoxCompareTable(a, b, 0), 0);
  for (ContainerHandle h : {a, b, short_table, zero_table, longer, table}) WsBoxFree(h);
}

}  // namespace
}  // namespace velmaris
