/*
 * Checks how arrays are edited, read, copied, merged and searched through small literal documents.
 * Each test parses a text, calls the library by document handle or by node id, then compares the
 * compact text, the returned value and the last error code. The node tables are shared by the open
 * documents, so several tests read NodesInUse() or look straight into detail::Tables() to show
 * what was released. Compact() lists object members in name order, which is why expected texts can
 * differ from the order in the source.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_test_util.h"
#include "lib/json/json_arrays.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_paths.h"

namespace velmaris::testing {
namespace {

using JsonArraysTest = JsonTest;

TEST_F(JsonArraysTest, RemovesElementsByZeroBasedIndex) {
  JsonDocHandle doc = Parse("{\"a\":[10,20,30],\"e\":[]}");
  // The id is taken before the removal because the path a[1] leads to the 30 afterwards, while the
  // old slot must show kJsonFreed.
  const int32_t twenty = W_JSON_FindNodeByPath(doc, u"a[1]");
  EXPECT_EQ(W_JSON_ArrayRemoveElement(doc, u"a", 1), 0);
  EXPECT_EQ(Compact(doc), "{\"a\":[10,30],\"e\":[]}");
  EXPECT_EQ(detail::Tables().nodes[static_cast<size_t>(twenty)].type, kJsonFreed);
  EXPECT_EQ(W_JSON_ArrayRemoveElement(doc, u"a", 3), 4);
  // The range in the message is 0 to count - 1: two elements remain here, giving [0..1], and the
  // empty array below gives [0..-1].
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_ArrayRemoveElement] Error (4): Index 3 is out of range [0..1].");
  EXPECT_EQ(W_JSON_ArrayRemoveElement(doc, u"e", 0), 4);
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_ArrayRemoveElement] Error (4): Index 0 is out of range [0..-1].");
}

TEST_F(JsonArraysTest, GetsItemsAndCountsWithCodeOnlyFailures) {
  JsonDocHandle doc = Parse("{\"items\":[1,2,3],\"obj\":{\"k\":1}}");
  const int32_t items = W_JSON_FindNodeByPath(doc, u"items");
  // Unlike the zero-based removal above, index 0 fails here with code 2. Index 4 lies past the
  // three items and fails with 4, while -5 still yields a node.
  const struct {
    int32_t index, ensure;
    bool found;
    int32_t code;
  } gets[] = {{1, 0, true, 0}, {-5, 0, true, 0}, {0, 0, false, 2}, {4, 0, false, 4}};
  for (const auto& g : gets) {
    SCOPED_TRACE(g.index);
    // Clears the last error so that the code checked below belongs to this row and not to an
    // earlier call.
    W_JSON_SetError(u"Test", u"", 0);
    const int32_t item = W_JSON_ArrayGetItem(doc, u"items", g.index, g.ensure);
    EXPECT_EQ(item != 0, g.found);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), g.code);
  }
  EXPECT_EQ(W_JSON_ArrayGetItem(doc, u"obj", 1, 0), 0);
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 5);
  EXPECT_EQ(Compact(doc), "{\"items\":[1,2,3],\"obj\":{\"k\":1}}");
  // With ensure set, the object is turned into an empty array before the index is checked. The
  // call still fails with 4, yet the member k is gone afterwards; with ensure 0 above, the
  // document kept it.
  EXPECT_EQ(W_JSON_ArrayGetItem(doc, u"obj", 1, 1), 0);
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 4);
  EXPECT_EQ(Compact(doc), "{\"items\":[1,2,3],\"obj\":[]}");

  EXPECT_EQ(W_JSON_ArrayCount(doc, u"items", 0), 3);
  // A node id with an empty path counts that node directly, without a document handle.
  EXPECT_EQ(W_JSON_ArrayCount(items, u"", 0), 3);
  EXPECT_EQ(W_JSON_ArrayCount(doc, u"missing", 0), 0);
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 2);
  EXPECT_EQ(W_JSON_ArrayCount(doc, u"  ", 0), 0);  // node mode: id 1 is the root object
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 5);
  const int32_t made = W_JSON_GetArrayByPath(doc, u"fresh.list", 1);
  EXPECT_NE(made, 0);
  EXPECT_EQ(W_JSON_FindNodeByPath(doc, u"fresh.list"), made);

  std::string big = "[";
  // The <= makes Max_Nodes + 1 zeros, one more than the limit. The count then reports -1 with code
  // 11, so it cannot be mistaken for the 0 of a missing path.
  for (int i = 0; i <= Max_Nodes; ++i) big += i ? ",0" : "0";
  JsonDocHandle large = Parse(big + "]");
  EXPECT_EQ(W_JSON_ArrayCount(W_JSON_Node_GetRootNode(large), u"", 0), -1);
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 11);
}

TEST_F(JsonArraysTest, DeepCopiesAreIndependentAndTheShallowCloneOwnsItsList) {
  JsonDocHandle doc = Parse("{\"a\":[1,{\"b\":\"x\"}],\"c\":null}");
  JsonDocHandle copy = W_JSON_DuplicateHandle(doc);
  ASSERT_NE(copy, 0);
  EXPECT_EQ(Compact(copy), Compact(doc));
  EXPECT_NE(W_JSON_Node_GetRootNode(copy), W_JSON_Node_GetRootNode(doc));
  EXPECT_NE(W_JSON_FindNodeByPath(copy, u"a[1].b"), W_JSON_FindNodeByPath(doc, u"a[1].b"));
  // The copy is freed before the source is compared, which would expose a node that both trees
  // share.
  W_JSON_FreeHandle(copy);
  EXPECT_EQ(Compact(doc), "{\"a\":[1,{\"b\":\"x\"}],\"c\":null}");

  const int32_t array = W_JSON_FindNodeByPath(doc, u"a");
  const int32_t clone = W_JSON_CloneNode(array, 0);
  EXPECT_NE(clone, 0);
  // The clone is usable although the last error is 7, so success has to be judged by the non-zero
  // id and not by the error code.
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 7);
  EXPECT_NE(detail::Tables().nodes[static_cast<size_t>(clone)].list(),
            detail::Tables().nodes[static_cast<size_t>(array)].list());
  EXPECT_EQ(W_JSON_Node_ToString(clone, 0, 0), u"[1,{\"b\":\"x\"}]");
}

TEST_F(JsonArraysTest, FreeingACloneLeavesItsSourceIntact) {
  const char* const text = "{\"list\":[1,{\"b\":\"x\"}],\"obj\":{\"k\":[true]}}";
  JsonDocHandle doc = Parse(text);
  for (const char16_t* path : {u"list", u"obj"}) {
    SCOPED_TRACE(Utf8(path));
    const int32_t source = W_JSON_FindNodeByPath(doc, path);
    const std::u16string before = W_JSON_Node_ToString(source, 0, 0);
    const int32_t clone = W_JSON_CloneNode(source, 0);
    ASSERT_NE(clone, 0);
    EXPECT_EQ(W_JSON_Node_ToString(clone, 0, 0), before);
    // The clone is hung under a second document so that freeing that document also frees the
    // clone. The source must still print the same text, and the node count must reach zero once
    // its own document goes.
    JsonDocHandle owner = Parse("[]");
    W_JSON_Node_AddChild(W_JSON_Node_GetRootNode(owner), clone, u"");
    W_JSON_FreeHandle(owner);
    EXPECT_EQ(W_JSON_Node_ToString(source, 0, 0), before);
  }
  EXPECT_EQ(Compact(doc), text);
  W_JSON_FreeHandle(doc);
  EXPECT_EQ(NodesInUse(), 0);
}

TEST_F(JsonArraysTest, DeepCopyRefusesNestingBeyondTheLimit) {
  int32_t root = W_JSON_Node_Create(kJsonArray, 0, u"", u"");
  int32_t current = root;
  // Builds a chain of nested arrays twice as deep as kJsonMaxDepth by hand, node by node.
  for (int i = 0; i < 2 * kJsonMaxDepth; ++i) {
    const int32_t next = W_JSON_Node_Create(kJsonArray, current, u"", u"");
    W_JSON_Node_AddChild(current, next, u"");
    current = next;
  }
  const int32_t before = NodesInUse();
  EXPECT_EQ(W_JSON_Node_DuplicateSubtree(root, 0), 0);
  // A refused copy may not leave a partly built tree behind, so the count must equal the one taken
  // before the call.
  EXPECT_EQ(NodesInUse(), before);
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 5);
}

TEST_F(JsonArraysTest, MergesObjectsOneLevelDeepAndAppendsArrays) {
  // Members of the source replace those of the destination whole: b ends as {"y":2} and loses x.
  // Arrays are joined without dropping duplicates, so [1,2] and [2,3] give [1,2,2,3]. Kinds that
  // do not match give code 5 and leave the destination as it was.
  const struct {
    const char* destination;
    const char* source;
    int32_t code;
    const char* result;
  } cases[] = {
      {"{\"a\":1,\"b\":{\"x\":1}}", "{\"b\":{\"y\":2},\"c\":3}", 0, "{\"a\":1,\"b\":{\"y\":2},\"c\":3}"},
      {"[1,2]", "[2,3]", 0, "[1,2,2,3]"},
      {"[1]", "{\"a\":1}", 5, "[1]"},
      {"\"s\"", "[1]", 5, "\"s\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    JsonDocHandle d = Parse(c.destination), s = Parse(c.source);
    const std::string sourceText = Compact(s);
    EXPECT_EQ(W_JSON_MergeDocuments(d, s), c.code);
    EXPECT_EQ(Compact(d), c.result);
    EXPECT_EQ(Compact(s), sourceText);
  }
  JsonDocHandle self = Parse("{\"a\":{\"b\":1}}");
  EXPECT_EQ(W_JSON_MergeDocuments(self, self), 0);
  EXPECT_EQ(Compact(self), "{\"a\":{\"b\":1}}");
}

TEST_F(JsonArraysTest, SearchesNamesAndValues) {
  JsonDocHandle doc = Parse("{\"items\":[{\"id\":7},{\"id\":\"7\"},{\"id\":7.0}],\"z\":null,\"n\":{\"q\":nULL}}");
  // Values are compared by their text, so the number 7 and the string "7" both match while 7.0
  // does not.
  EXPECT_EQ(W_JSON_Search(doc, u"id", u"7"), u"items[0].id,items[1].id");
  EXPECT_EQ(W_JSON_GetLastResult(), u"items[0].id,items[1].id");
  // An empty name matches members of any name. Results come in name order, so n.q precedes z
  // although z stands first in the source.
  EXPECT_EQ(W_JSON_Search(doc, u"", u"null"), u"n.q,z");
  EXPECT_EQ(W_JSON_Search(doc, u"id", u"8"), u"");
  EXPECT_EQ(W_JSON_Search(42, u"id", u"7"), u"");
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 1);
}

TEST_F(JsonArraysTest, OneCallReadersParseReadAndFree) {
  EXPECT_EQ(W_JSON_QuickGetString(u"{\"a\":{\"b\":\"x\"}}", u"a.b"), u"x");
  EXPECT_EQ(W_JSON_QuickGetNumber(u"{\"n\":12.5}", u"n"), u"12.5");
  EXPECT_EQ(W_JSON_QuickGetNumber(u"not json", u"n"), u"0");
  // A failed boolean read gives -1 because 0 already means false; a failed number read gives the
  // text 0.
  EXPECT_EQ(W_JSON_QuickGetBoolean(u"not json", u"n"), -1);
  EXPECT_EQ(W_JSON_QuickGetBoolean(u"{\"f\":false}", u"f"), 0);
  EXPECT_EQ(W_JSON_QuickArrayLength(u"{\"l\":[1,2]}", u"l"), 2);
  EXPECT_EQ(W_JSON_QuickGetArrayItemString(u"{\"l\":[{\"n\":\"p\"},{\"n\":\"q\"}]}", u"l", 1, u"n"), u"q");
  std::vector<std::u16string> out;
  EXPECT_EQ(W_JSON_ExtractArrayAllStrings(u"{\"a\":[\"x\",\"y\"]}", u"a", u"", out), 2);
  // Slot 0 of the output stays empty and the strings start at index 1, so the returned count is
  // one less than the vector's size.
  EXPECT_EQ(out, (std::vector<std::u16string>{u"", u"x", u"y"}));
  // One element that is not a string fails the whole call: the x before it is dropped too, leaving
  // just the empty slot 0.
  EXPECT_EQ(W_JSON_ExtractArrayAllStrings(u"{\"a\":[\"x\",5]}", u"a", u"", out), -1);
  EXPECT_EQ(out, (std::vector<std::u16string>{u""}));
  EXPECT_EQ(W_JSON_ExtractArrayObject(u"{\"a\":[{\"k\":1}]}", u"a", 0), u"{\"k\":1}");
  EXPECT_EQ(W_JSON_ExtractArrayObject(u"{\"a\":[{\"k\":1}]}", u"a", 1), u"");
  EXPECT_EQ(W_JSON_ExtractArrayObject(u"{\"a\":[3]}", u"a", 0), u"");
  EXPECT_EQ(NodesInUse(), 0);
}

TEST_F(JsonArraysTest, ValueListContainsIgnoresAsciiCase) {
  // The member list holds a JSON array written inside a string, and plain holds comma-separated
  // text; both forms are searched. An object is no list and gives false.
  JsonDocHandle doc = Parse("{\"list\":\"[\\\"Alpha\\\", \\\"beta\\\"]\",\"plain\":\"a,b\",\"obj\":{}}");
  EXPECT_TRUE(W_JSON_ValueListContains(doc, u"list", "ALPHA"));
  EXPECT_TRUE(W_JSON_ValueListContains(doc, u"list", "Beta"));
  EXPECT_FALSE(W_JSON_ValueListContains(doc, u"list", "gamma"));
  EXPECT_TRUE(W_JSON_ValueListContains(doc, u"plain", "B"));
  EXPECT_FALSE(W_JSON_ValueListContains(doc, u"obj", "x"));
}

}  // namespace
}  // namespace velmaris::testing
