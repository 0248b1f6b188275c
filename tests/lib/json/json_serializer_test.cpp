/*
 * Checks how JSON trees, parsed or built by hand, are written back as text, kept as the last
 * result and saved to files. A typical test parses a small document, writes it through the
 * document or the node writer and compares the units exactly, so member order, line ends and the
 * case of hex digits all count. Refused calls are judged by the returned value together with the
 * error they leave. Literal numbers such as handle 1 and node 1 rely on numbering that starts
 * afresh for the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "json_test_util.h"
#include "lib/json/json_collections.h"
#include "support/temp_folder.h"

namespace velmaris::testing {
namespace {

using JsonSerializerTest = JsonTest;

// Members are written in name order, not reading order: b is read first, yet a comes out first.
TEST_F(JsonSerializerTest, WritesCompactAndIndentedLayouts) {
  JsonDocHandle doc = Parse("{\"b\":[1,true,null],\"a\":\"x\"}");
  ASSERT_NE(doc, 0);
  EXPECT_EQ(Compact(doc), "{\"a\":\"x\",\"b\":[1,true,null]}");
  // The second argument switches the layout: 0 is compact, while 1 and the 7 below both indent.
  // The third is the blanks per level, so an element of b, two levels down, gets four at width 2
  // and six at width 3.
  EXPECT_EQ(Utf8(W_JSON_ToString(doc, 1, 0)),
            "{\r\n  \"a\": \"x\",\r\n  \"b\": [\r\n    1,\r\n    true,\r\n    null\r\n  ]\r\n}");
  // Width 1 and negative widths mean one blank; larger widths are used as given.
  EXPECT_EQ(Utf8(W_JSON_ToString(doc, 7, -3)), "{\r\n \"a\": \"x\",\r\n \"b\": [\r\n  1,\r\n  true,\r\n  null\r\n ]\r\n}");
  EXPECT_EQ(Utf8(W_JSON_ToString(doc, 1, 3)),
            "{\r\n   \"a\": \"x\",\r\n   \"b\": [\r\n      1,\r\n      true,\r\n      null\r\n   ]\r\n}");
}

TEST_F(JsonSerializerTest, EmptyContainersStayOnOneLine) {
  JsonDocHandle doc = Parse("{\"e\":[],\"o\":{}}");
  ASSERT_NE(doc, 0);
  EXPECT_EQ(Utf8(W_JSON_ToString(doc, 1, 2)), "{\r\n  \"e\": [],\r\n  \"o\": {}\r\n}");
}

TEST_F(JsonSerializerTest, LongPlainStringsStayLiteralAndOthersAreEscaped) {
  const std::u16string e(1, u'\u00E9');
  const struct {
    std::u16string value;
    std::u16string written;
  } cases[] = {
      {e, u"\\u00E9"},
      {u"a/b", u"a/b"},
      {std::u16string(1024, u'\u00E9'), [] {
         std::u16string s;
         for (int i = 0; i < 1024; ++i) s += u"\\u00E9";
         return s;
       }()},
      {std::u16string(1025, u'\u00E9'), std::u16string(1025, u'\u00E9')},
      {std::u16string(1999, u'x') + e, std::u16string(1999, u'x') + e},
      {std::u16string(1999, u'x') + u"\"", std::u16string(1999, u'x') + u"\\\""},
      {std::u16string(1999, u'x') + u"\n" + e, std::u16string(1999, u'x') + u"\\n\\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.size());
    // Parent 0 makes a node that stands alone, so the node writer runs without a document around
    // it.
    int32_t node = W_JSON_Node_Create(kJsonString, 0, u"", c.value);
    EXPECT_EQ(W_JSON_Node_ToString(node, 0, 0), u"\"" + c.written + u"\"");
  }
}

/// The escaped body the writer gives a value: two-character escapes where JSON has them, \uXXXX in upper case
/// for the other controls and for everything beyond ASCII.
std::u16string Escaped(std::u16string_view value) {
  std::u16string out;
  for (char16_t c : value) {
    if (c == u'"' || c == u'\\') {
      out += u'\\';
      out += c;
    } else if (c == u'\n' || c == u'\t') {
      out += c == u'\n' ? u"\\n" : u"\\t";
    } else if (c < 0x20 || c >= 0x80) {
      constexpr char16_t kHex[] = u"0123456789ABCDEF";
      out += u"\\u";
      // Takes the hex digits from the top down: for the euro sign, 0x20AC, the shifts 12, 8, 4 and
      // 0 give 2, 0, A and C.
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

TEST_F(JsonSerializerTest, LargeTextsAndFirstWritesAreWrittenWhole) {
  // An array of `count` strings of `length` units each, cycling through plain units and units that need escaping.
  const struct {
    size_t count;
    size_t length;
  } cases[] = {
      {3, 10},       // a small first write
      {4000, 100},   // many strings: a text of more than 256 KiB
      {1, 300000},   // one string far longer than the room of a first write
  };
  // Seven of these 17 units need an escape, and one full cycle is written as 36 units. The g after
  // \x01 also ends that C++ escape, which a hex digit would have continued.
  constexpr std::u16string_view kUnits = u"ab\"c\\d\ne\u00E9f\x01g/h\u20AC\ti";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    W_JSON_Reset();  // the thread's last result starts without memory
    W_JSON_Initialize();
    std::u16string text = u"[";
    for (size_t i = 0; i < c.count; ++i) {
      std::u16string value;
      // Starting at i shifts the cycle by one for each string, so string 0 begins with a and
      // string 2 with a quote, and the escapes fall at varying places in the text.
      for (size_t k = 0; k < c.length; ++k) value += kUnits[(i + k) % kUnits.size()];
      // Even the value of 300000 units is expected escaped, because its quotes and backslashes
      // rule out the literal form of long strings.
      text += (i == 0 ? u"\"" : u",\"") + Escaped(value) + u"\"";
    }
    text += u"]";
    const JsonDocHandle doc = W_JSON_ParseString(text);
    ASSERT_NE(doc, 0);
    for (int write = 0; write < 2; ++write) {  // the second into the memory the first left
      const std::u16string written = W_JSON_ToString(doc, 0, 0);
      EXPECT_EQ(written.size(), text.size());
      // Compared as a bool, so a mismatch does not print two texts of several hundred thousand
      // units.
      EXPECT_TRUE(written == text);
      EXPECT_TRUE(W_JSON_GetLastResult() == text);
    }
  }
}

TEST_F(JsonSerializerTest, PassesOverFreedElementsWithoutALeadingComma) {
  JsonDocHandle doc = Parse("[10,20,30]");
  ASSERT_NE(doc, 0);
  std::vector<int32_t> ids;
  ASSERT_EQ(W_JSON_Node_GetChildIDs(W_JSON_Node_GetRootNode(doc), ids), 3);
  // Frees the node of 10 directly instead of removing it through an array operation. The writer
  // has to place commas by what it has already written, not by position, or the text would begin
  // with [,20.
  INT_FreeNodeRecursive(ids[0]);
  EXPECT_EQ(Compact(doc), "[20,30]");
}

TEST_F(JsonSerializerTest, AFailureBelowEmptiesTheWholeText) {
  JsonDocHandle doc = Parse("{\"a\":[1,{\"b\":2}]}");
  ASSERT_NE(doc, 0);
  int32_t array = JSON_ObjTree_FindNodeID(JSON_ObjTree_GetHandle(W_JSON_Node_GetRootNode(doc)), u"a");
  // A number with an empty value cannot be written. The writer meets it inside a, after the
  // opening of the object, and what it has produced by then must be neither returned nor left as
  // the last result.
  int32_t broken = W_JSON_Node_Create(kJsonNumber, array, u"", u"");
  W_JSON_Node_AddChild(array, broken, u"");
  EXPECT_EQ(Compact(doc), "");
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:INT_SerializePrimitive] Error (1): Empty primitive value");
  EXPECT_EQ(W_JSON_GetLastResult(), u"");
}

TEST_F(JsonSerializerTest, RefusesBadHandlesAndNodes) {
  JsonDocHandle doc = Parse("[1]");
  // Frees handle 1 and node 1 with it, so both writers below refuse the same number: code 1 for
  // the handle, code 14 for the node.
  W_JSON_FreeHandle(doc);
  const struct {
    std::u16string (*call)();
    int32_t code;
    const char* error;
  } cases[] = {
      {[] { return W_JSON_ToString(1, 0, 0); }, 1,
       "[JSON:W_JSON_ToString] Error (1): Document handle  1 is inactive/not in use."},
      {[] { return W_JSON_ToString(0, 0, 0); }, 1, "[JSON:W_JSON_ToString] Error (1): Document handle  0 is out of valid range."},
      {[] { return W_JSON_Node_ToString(1, 0, 0); }, 14,
       "[JSON:W_JSON_Node_ToString] Error (14): Invalid or freed Node ID provided:  1"},
      {[] { return W_JSON_Node_ToString(-4, 0, 0); }, 14,
       "[JSON:W_JSON_Node_ToString] Error (14): Invalid or freed Node ID provided: -4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Planted before each call so that the check after the loop can tell an emptied result from an
    // untouched one. That check sees the effect of the last case.
    INT_SetLastResult(u"stale");
    EXPECT_EQ(c.call(), u"");
    EXPECT_EQ(W_JSON_GetLastErrorCode(), c.code);
    EXPECT_EQ(ErrorWithoutStamp(), c.error);
  }
  EXPECT_EQ(W_JSON_GetLastResult(), u"");  // the node writer stores its empty text too
}

TEST_F(JsonSerializerTest, LastResultHoldsTheTextInBothForms) {
  JsonDocHandle doc = Parse("{\"k\":\"caf\xC3\xA9\"}");
  const std::u16string text = W_JSON_ToString(doc, 0, 0);
  EXPECT_EQ(W_JSON_GetLastResult(), text);
  EXPECT_EQ(W_JSON_GetLastResultUtf8(), "{\"k\":\"caf\\u00E9\"}");
}

TEST_F(JsonSerializerTest, SavesUtf16WithMarkAndReplacesTheWholeFile) {
  TempFolder folder;
  const std::string path = folder.File("doc.json");
  JsonDocHandle big = Parse("{\"list\":[1,2,3,4,5,6,7,8,9],\"name\":\"\xE2\x82\xAC\"}");
  // The blanks around the path have to be trimmed, since the file is read back below under the
  // plain path.
  ASSERT_EQ(W_JSON_SaveToFile(big, Wide("  " + path + "  "), 1, 2), 0);
  std::string bytes = folder.Read("doc.json");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  JsonDocHandle back = W_JSON_LoadFromFile(Wide(path));
  ASSERT_NE(back, 0);
  EXPECT_EQ(Compact(back), Compact(big));

  JsonDocHandle small = Parse("[1]");
  ASSERT_EQ(W_JSON_SaveToFile(small, Wide(path), 0, 0), 0);
  // Two bytes for the mark and two for each of the three characters make eight, so any rest of the
  // longer first file would show. The literal is split because \01 would be one octal escape, and
  // the explicit length keeps the zero bytes.
  EXPECT_EQ(folder.Read("doc.json"), std::string("\xFF\xFE[\0" "1\0]\0", 8));
}

TEST_F(JsonSerializerTest, SaveFailuresLeaveTheOldFile) {
  TempFolder folder;
  const std::string path = folder.Write("keep.json", "old");
  JsonDocHandle doc = Parse("[1]");
  W_JSON_FreeHandle(doc);
  // The handle is refused before the file is touched, so the old content stays.
  EXPECT_EQ(W_JSON_SaveToFile(doc, Wide(path), 0, 0), 1);
  EXPECT_EQ(folder.Read("keep.json"), "old");
  EXPECT_EQ(W_JSON_SaveToFile(Parse("[2]"), u"   ", 0, 0), 1);
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_SaveToFile] Error (1): File path cannot be empty.");
  const std::string folderPath = folder.File("no/such/folder/x.json");
  EXPECT_EQ(W_JSON_SaveToFile(Parse("[3]"), Wide(folderPath), 0, 0), 7);
  // Only the start is compared, since what follows the # can differ between systems.
  EXPECT_EQ(ErrorWithoutStamp().rfind("[JSON:W_JSON_SaveToFile] Error (7): File I/O Error #", 0), 0u);
}

TEST_F(JsonSerializerTest, ValidatesHandleAndPathForPathOperations) {
  JsonDocHandle doc = Parse("{}");
  EXPECT_TRUE(W_JSON_ValidateInput(doc, u"a"));
  EXPECT_FALSE(W_JSON_ValidateInput(doc, u"   "));
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_ValidateInput] Error (16): Path input cannot be empty or contain only whitespace.");
  EXPECT_FALSE(W_JSON_ValidateInput(5, u"a"));
  // The upper bound in the message follows the documents opened, here one, and not the room in the
  // document table.
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_ValidateInput] Error (1): Document handle  5 is out of the valid range [1.. 1]}");
  EXPECT_EQ(W_JSON_GetStartingNode(doc), W_JSON_Node_GetRootNode(doc));
}

TEST_F(JsonSerializerTest, DeepAndLoopingDocumentsAreWrittenAndFreedSafely) {
  // Built by hand beyond the reader's nesting limit.
  int32_t root = W_JSON_Node_Create(kJsonArray, 0, u"", u"");
  int32_t current = root;
  for (int i = 0; i < 100000; ++i) {
    int32_t next = W_JSON_Node_Create(kJsonArray, current, u"", u"");
    W_JSON_Node_AddChild(current, next, u"");
    current = next;
  }
  std::u16string text = W_JSON_Node_ToString(root, 0, 0);
  // Each of the 100001 arrays gives two brackets, hence 200002. A walk that called itself once per
  // level could run out of stack here, both in writing and in freeing.
  EXPECT_EQ(text.size(), 200002u);
  // A node that lists its own ancestor (through a reused id) is passed over, not followed forever.
  int32_t loop = W_JSON_Node_Create(kJsonArray, 0, u"", u"");
  int32_t inner = W_JSON_Node_Create(kJsonArray, loop, u"", u"");
  W_JSON_Node_AddChild(loop, inner, u"");
  // Goes straight into the child list of inner, past W_JSON_Node_AddChild, to close the loop.
  ASSERT_EQ(detail::ListAdd(detail::Tables().nodes[static_cast<size_t>(inner)].list(), loop), 0);
  EXPECT_EQ(W_JSON_Node_ToString(loop, 0, 0), u"[[]]");
  // The handle puts the hand-built tree under a document, so W_JSON_FreeHandle frees all of it.
  // The loop is freed by node id, and that walk has to end as well for the count to reach 0.
  JsonDocHandle doc = INT_NewDocHandle(root);
  W_JSON_FreeHandle(doc);
  INT_FreeNodeRecursive(loop);
  EXPECT_EQ(NodesInUse(), 0);
}

}  // namespace
}  // namespace velmaris::testing
