/*
 * Checks how path texts are turned into segments, cached, and followed to a node. Each lookup
 * parses its path into key and index segments, or reuses the thread's cached ones, then walks them
 * from the document's root. A loop over indexes may resume from the container reached by the read
 * before, so a change count has to reveal any edit in between. The later tests therefore alternate
 * reads with edits, documents and outer indexes, and compare the cached reading of a path with the
 * general one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "json_test_util.h"
#include "lib/containers/container_handles.h"
#include "lib/json/json_arrays.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_node_access.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_paths.h"

namespace velmaris::testing {
namespace {

using JsonPathsTest = JsonTest;

TEST_F(JsonPathsTest, DottedBracketAndPointerFormsReachTheSameNode) {
  // The keys `a/b`, `a~b` and `00` are there for the pointer form, where a slash, a tilde and a
  // leading zero need care.
  JsonDocHandle doc = Parse("{\"a\":{\"b\":[10,20,{\"c\":\"x\"}]},\"a/b\":1,\"a~b\":2,\"00\":3}");
  ASSERT_NE(doc, 0);
  for (const char16_t* path : {u"a.b[2].c", u"/a/b/2/c", u"a.b[2]c", u"a..b[2].c", u".a.b[2].c.",
                               u"a.b[ 2 ].c", u"a.b[2e0].c"}) {
    // All spellings lead to one node: empty segments from doubled, leading or trailing dots are
    // dropped, no dot is needed after a bracket, blanks around an index are ignored, and `2e0`
    // counts as the number 2.
    SCOPED_TRACE(Utf8(path));
    EXPECT_EQ(W_JSON_GetStringByPath(doc, path), u"x");
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
  }
  EXPECT_EQ(W_JSON_GetNumberByPath(doc, u"a.b[1]"), u"20");
  EXPECT_EQ(W_JSON_ArrayGetLength(doc, u"a.b"), 3);
  // In the pointer form `~1` stands for a slash and `~0` for a tilde. An unescaped `/a/b` would
  // look for `b` inside `a` instead.
  EXPECT_EQ(W_JSON_GetNumberByPath(doc, u"/a~1b"), u"1");
  EXPECT_EQ(W_JSON_GetNumberByPath(doc, u"/a~0b"), u"2");
  // A token with a leading zero is looked up as the member `00`, not as index 0.
  EXPECT_EQ(W_JSON_GetNumberByPath(doc, u"/00"), u"3");
  const int32_t root = W_JSON_Node_GetRootNode(doc);
  for (const char16_t* path : {u"", u"   ", u"/"}) EXPECT_EQ(W_JSON_FindNodeByPath(doc, path), root);
}

TEST_F(JsonPathsTest, PathFailuresCarryTheirCodeAndText) {
  JsonDocHandle doc = Parse("{\"a\":{\"b\":[10,20,{\"c\":\"x\"}]}}");
  // Dotted and pointer forms differ for negative numbers: `a.b[-1]` is a bad index with code 4,
  // whereas `/a/b/-1` is taken as a key and fails with code 5 because `b` is an array. The index
  // 99999999999 does not fit in 32 bits, yet it is reported in full as out of range rather than
  // wrapping round to a valid one.
  const struct {
    const char16_t* path;
    int32_t code;
    const char* error;
  } cases[] = {
      {u"a.b[3]", 4, "[JSON:W_JSON_FindNodeByPath] Error (4): Array index 3 is out of range."},
      {u"/a/b/-1", 5, "[JSON:W_JSON_FindNodeByPath] Error (5): Path attempted object key '-1' on a non-object node."},
      {u"a.b[-1]", 4, "[JSON:INT_ProcessDotBracketSegment] Error (4): Negative array index found: '[-1]' in segment: 'b[-1]'"},
      {u"a.b[]", 8, "[JSON:INT_ProcessDotBracketSegment] Error (8): Empty array index '[]' encountered in segment: 'b[]'"},
      {u"a.b[x]", 8, "[JSON:INT_ProcessDotBracketSegment] Error (8): Non-numeric array index found: '[x]' in segment: 'b[x]'"},
      {u"a.b[01]", 8, "[JSON:INT_ProcessDotBracketSegment] Error (8): Non-numeric array index found: '[01]' in segment: 'b[01]'"},
      {u"a.b[", 8, "[JSON:INT_ProcessDotBracketSegment] Error (8): Malformed bracket structure in segment: 'b['"},
      {u"a.zz", 2, "[JSON:JSON_ObjTree_FindNodeID] Error (2): Key 'zz' not found in the object's tree."},
      {u"a.b.c", 5, "[JSON:W_JSON_FindNodeByPath] Error (5): Path attempted object key 'c' on a non-object node."},
      {u"a[0]", 5, "[JSON:W_JSON_FindNodeByPath] Error (5): Path attempted array index on a non-array node."},
      {u".", 8, "[JSON:INT_FinalizeArrays] Error (8): Internal Error: Zero path segments were generated for a non-root path: '.'."},
      {u"/a/b/99999999999", 4, "[JSON:W_JSON_FindNodeByPath] Error (4): Array index 99999999999 is out of range."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    W_JSON_Initialize();  // a fresh cache, so every path is parsed here
    doc = Parse("{\"a\":{\"b\":[10,20,{\"c\":\"x\"}]}}");
    EXPECT_EQ(W_JSON_FindNodeByPath(doc, c.path), 0);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), c.code);
    // Malformed brackets are reported by the segment step that met them, while a wrong type or
    // range is reported by the walk. The function name in the message tells which stage failed.
    EXPECT_EQ(ErrorWithoutStamp(), c.error);
  }
  // A path that failed to parse fails again from the cache, without a new error.
  EXPECT_EQ(W_JSON_FindNodeByPath(doc, u"."), 0);
  EXPECT_EQ(W_JSON_FindNodeByPath(doc, u"."), 0);
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
}

TEST_F(JsonPathsTest, TheCacheHoldsOnePathAndStartsAsABar) {
  JsonPathSegments segments;
  EXPECT_FALSE(W_JSON_GetCachedSegments(segments));
  // Before the first path the cached text is a bar, so an empty path does not compare equal to an
  // untouched cache.
  EXPECT_EQ(detail::ThreadState().cachedPath, u"|");
  // Splits into four segments: key `a`, index 0, index 1 and key `b`. Each bracket gets a segment
  // of its own, even when two follow one key.
  INT_SetPathCache(u"a[0][1].b");
  ASSERT_TRUE(W_JSON_GetCachedSegments(segments));
  ASSERT_EQ(segments.size(), 4u);
  EXPECT_EQ(segments[0].key, u"a");
  EXPECT_EQ(segments[1].index, 0);
  EXPECT_EQ(segments[2].index, 1);
  EXPECT_EQ(segments[3].key, u"b");
  INT_SetPathCache(u"/");
  // For the root, success comes with zero segments. The returned flag, not the size of the list,
  // tells this apart from a failed parse.
  EXPECT_TRUE(W_JSON_GetCachedSegments(segments));
  EXPECT_TRUE(segments.empty());
  // The segment parser refuses a blank path with code 16, although W_JSON_FindNodeByPath answers
  // the root for the same kind of text.
  EXPECT_FALSE(INT_ParseUniversalPath_Parallel(u"  ", segments));
  EXPECT_EQ(ErrorWithoutStamp(),
            "[JSON:INT_ParseUniversalPath_Parallel] Error (16): JSON path input cannot be empty or whitespace.");
}

TEST_F(JsonPathsTest, TypedGettersConvertAndRefuseByType) {
  // Ids follow member order after root 1: `s` is 2, `n` 3, `t` 4, `z` 5 and `o` 6. The refusal
  // messages below quote these ids.
  JsonDocHandle doc = Parse(
      "{\"s\":\"Yes\",\"n\":0.0,\"t\":true,\"z\":null,\"o\":{},\"one\":\" 1 \",\"num\":\"12\",\"neg\":-2}");
  // Strings and numbers convert to a boolean: `Yes` and a trimmed `1` give 1, a number gives 1
  // unless it is zero. Hence 0.0 gives 0 and -2 gives 1.
  EXPECT_EQ(W_JSON_GetBooleanByPath(doc, u"s"), 1);
  EXPECT_EQ(W_JSON_GetBooleanByPath(doc, u"n"), 0);
  EXPECT_EQ(W_JSON_GetBooleanByPath(doc, u"neg"), 1);
  EXPECT_EQ(W_JSON_GetBooleanByPath(doc, u"one"), 1);
  EXPECT_EQ(W_JSON_GetNumberByPath(doc, u"t"), u"1");
  EXPECT_EQ(W_JSON_GetNumberByPath(doc, u"num"), u"12");
  // A missing path also answers `0`, so a caller must look at the error code to tell it from a
  // stored zero.
  EXPECT_EQ(W_JSON_GetNumberByPath(doc, u"missing"), u"0");
  EXPECT_EQ(W_JSON_IsNullByPath(doc, u"z"), 1);
  EXPECT_EQ(W_JSON_IsNullByPath(doc, u"t"), 0);
  EXPECT_EQ(W_JSON_GetValueAsString(doc, u"z"), u"null");
  EXPECT_EQ(W_JSON_GetValueAsString(doc, u"n"), u"0.0");
  EXPECT_EQ(W_JSON_GetTypeByPath(doc, u"o"), kJsonObject);
  EXPECT_EQ(W_JSON_GetTypeByPath(doc, u"nothing"), 0);
  EXPECT_NE(W_JSON_GetObjectByPath(doc, u"o"), 0);

  const struct {
    // Lambdas without captures convert to this plain function pointer. Text results are reduced to
    // their length, so that one signature covers every getter.
    int32_t (*call)(JsonDocHandle);
    const char* error;
  } refusals[] = {
      {[](JsonDocHandle d) { return static_cast<int32_t>(W_JSON_GetStringByPath(d, u"t").size()); },
       "[JSON:W_JSON_GetStringByPath] Error (5): Node found at path is not a string (Type:  5, ID:  4)."},
      {[](JsonDocHandle d) { return W_JSON_GetBooleanByPath(d, u"o"); },
       "[JSON:W_JSON_GetBooleanByPath] Error (5): Node found at path is not a boolean (Type:  1, ID:  6)."},
      {[](JsonDocHandle d) { return W_JSON_GetObjectByPath(d, u"z"); },
       "[JSON:W_JSON_GetObjectByPath] Error (5): Node found at path is not an object (Type:  6, ID:  5)."},
      {[](JsonDocHandle d) { return static_cast<int32_t>(W_JSON_GetValueAsString(d, u"o").size()); },
       "[JSON:W_JSON_GetValueAsString] Error (5): Cannot get simple string value for complex type (Object/Array) at Node "
       "ID:  6, Type:  1"},
      {[](JsonDocHandle d) { return W_JSON_ArrayGetLength(d, u"o"); },
       "[JSON:W_JSON_ArrayGetLength] Error (5): Target node (ID:  6) is not an array (Type:  1)."},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.error);
    // A refusal may answer an empty text, a zero or a negative value, depending on the getter. No
    // more than zero is the condition they share.
    EXPECT_LE(r.call(doc), 0);
    EXPECT_EQ(ErrorWithoutStamp(), r.error);
  }
  // A handle that was not issued is refused with code 1 before the path matters, and the length is
  // -1 rather than 0, which would mean an empty array.
  EXPECT_EQ(W_JSON_ArrayGetLength(9, u"o"), -1);
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_ArrayGetLength] Error (1): Invalid document handle provided:  9");
}

TEST_F(JsonPathsTest, NavigatesByNodeId) {
  JsonDocHandle doc = Parse("{\"a\":[1,2,3],\"b\":{\"c\":1}}");
  const int32_t array = W_JSON_FindNodeByPath(doc, u"a");
  const int32_t object = W_JSON_FindNodeByPath(doc, u"b");
  // The name is trimmed before the lookup, so ` c ` finds `c`. A name of blanks only is refused
  // with code 1.
  EXPECT_EQ(W_JSON_Node_FindChildByName(object, u" c "), W_JSON_FindNodeByPath(doc, u"b.c"));
  EXPECT_EQ(W_JSON_Node_FindChildByName(object, u"  "), 0);
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 1);
  // Child indexes count from 1 here, while path indexes count from 0: child 1 is `a[0]`. Mixing
  // the two shifts every access by one.
  const int32_t first = W_JSON_Node_GetChildByIndex(array, 1);
  EXPECT_EQ(first, W_JSON_FindNodeByPath(doc, u"a[0]"));
  EXPECT_EQ(W_JSON_Node_GetChildByIndex(array, 0), 0);
  EXPECT_EQ(ErrorWithoutStamp(),
            "[JSON:W_JSON_Node_GetChildByIndex] Error (4): Target index  0 is out of the valid range [1.. 3] for parent "
            "node ID:  2");
  const int32_t second = W_JSON_Node_GetNextSibling(first);
  EXPECT_EQ(second, W_JSON_FindNodeByPath(doc, u"a[1]"));
  // Clearing the error first shows that running past the last element answers 0 without recording
  // anything, so a loop can end on it normally.
  W_JSON_SetError(u"Test", u"", 0);
  EXPECT_EQ(W_JSON_Node_GetNextSibling(W_JSON_FindNodeByPath(doc, u"a[2]")), 0);
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
  // The node `b` is a member of an object, and the sibling step works only for array elements.
  // This 0 comes with code 5, unlike the one at the end of an array.
  EXPECT_EQ(W_JSON_Node_GetNextSibling(object), 0);
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 5);
}

TEST_F(JsonPathsTest, ReadsEveryElementOfALongListByPath) {
  std::string text = "{\"data\":[";
  // Each element except the first brings its own leading comma.
  for (int i = 0; i < 3000; ++i) text += (i ? ",{\"id\":\"m" : "{\"id\":\"m") + std::to_string(i) + "\"}";
  JsonDocHandle doc = Parse(text + "]}");
  ASSERT_NE(doc, 0);
  // Counting to 2999 crosses 9 to 10, 99 to 100 and 999 to 1000, where the index grows by a digit
  // and the path changes length as well as content.
  for (int i = 0; i < 3000; ++i) {
    const std::u16string number = detail::PlainNumber(i);
    std::u16string path = u"data[";
    path.append(number).append(u"].id");
    std::u16string expected = u"m";
    expected.append(number);
    ASSERT_EQ(W_JSON_GetStringByPath(doc, path), expected);
  }
  EXPECT_EQ(W_JSON_GetStringByPath(doc, u"data[7].id"), u"m7");  // backwards works too
}

TEST_F(JsonPathsTest, TheCachedReadingOfAPathEqualsTheGeneralOne) {
  // Usual dotted paths are read into the cache in one pass, and a path that differs from the cached one
  // only in an index's digits just updates that index. Every path, read afresh and read after the one
  // before it, must come out as the general reading gives it, segment for segment, and fail where it fails.
  const std::vector<std::u16string> paths = {
      u"data[12].id", u"data[13].id", u"data[9].id", u"data[10].id", u"data[100].id", u"data[0].id",
      u"data[00].id", u"data[01].id", u"data[0].id", u"data[1000000000000000000].id", u"data[999999999999999999].id",
      u"data[].id", u"data[7]", u"data[7]x", u"data[x7]", u"a[1][2]", u"a[1][3]", u"a[2][3]", u"a[22][33]", u"a[9][3]", u"a[10][3]", u"a[10]73]", u"a[10][3]", u"a[10][4]",
      u"a[0]b", u"[0].a", u"a..b", u".a.b", u"a.b.", u"a]b", u"x[0]y[1]", u"a[1e1]", u"a[", u"a[x]", u" a ",
      u"a. .b", u"a[99999999999999999999]", u".", u"..", u"/a/0", u"/a/1", u"a[0]", u"b[0].c[3].d", u"b[0].c[4].d",
      // Same length, changed in an index's digits and somewhere else too, or to digits that are not an index.
      u"a[12].b", u"a[13].c", u"x[5]y[6]", u"x[7]y[8]", u"a[10]", u"a[05]", u"a[15]", u"a[1x]", u"a[16]",
      // Same length, one or more of the index's digits changed.
      u"data[199].id", u"data[200].id", u"data[290].id", u"data[020].id", u"data[120].id", u"data[1x0].id",
      u"data[123].id", u"data[987].id", u"data[0].id", u"data[9].id"};
  // The first pass empties the cache before every path and so tests the plain reading. The second
  // clears it once, so each path meets what its predecessor left and the order of the list
  // matters.
  for (bool afresh : {true, false}) {
    W_JSON_Initialize();
    // Neighbours in the list are chosen to tempt the shortcut. From `data[12].id` to `data[13].id`
    // only the index needs updating, but `a[10][3]` and `a[10]73]` have equal length and differ in
    // a bracket, and `a[05]` puts digits where no valid index results. Such paths have to be read
    // in full.
    for (const std::u16string& path : paths) {
      SCOPED_TRACE(Utf8(path) + (afresh ? " afresh" : " after the one before"));
      JsonPathSegments general;
      // The general reading is the reference, and its success is kept as well because the cached
      // reading must fail for exactly the same paths.
      const bool generalOk = INT_ParseUniversalPath_Parallel(path, general);
      if (afresh) W_JSON_Initialize();  // an empty cache
      INT_SetPathCache(path);
      JsonPathSegments cached;
      EXPECT_EQ(W_JSON_GetCachedSegments(cached), generalOk);
      // Stops on a difference in length, because the loop below indexes both lists by the same
      // number.
      ASSERT_EQ(cached.size(), general.size());
      for (size_t i = 0; i < cached.size(); ++i) {
        EXPECT_EQ(cached[i].kind, general[i].kind) << i;
        EXPECT_EQ(cached[i].key, general[i].key) << i;
        EXPECT_EQ(cached[i].index, general[i].index) << i;
      }
    }
  }
}

/// The root of a parsed fragment, held by no document (for W_JSON_ReplaceNode).
int32_t DetachedNode(std::string_view utf8) {
  const JsonDocHandle holder = Parse(utf8);
  // The order matters: the root is read while the handle still has one, and it is detached before
  // the handle is freed, since freeing would otherwise release the tree too.
  const int32_t root = W_JSON_Node_GetRootNode(holder);
  W_JSON_DetachRootNode(holder);
  W_JSON_FreeHandle(holder);
  return root;
}

// One read and its outcome. A failed read gives an empty value, and the code says why: 1 for a bad
// handle, 2 for a missing key, 4 for an index out of range, 5 for a wrong type.
struct ExpectedRead {
  const char16_t* path;
  const char* value;
  int32_t code;
};

// The reads run in the given order on purpose, because each one leaves behind the cached path and
// walk that the next one starts from.
void ExpectReads(JsonDocHandle doc, const std::vector<ExpectedRead>& reads) {
  for (const ExpectedRead& read : reads) {
    SCOPED_TRACE(Utf8(read.path));
    EXPECT_EQ(Utf8(W_JSON_GetStringByPath(doc, read.path)), read.value);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), read.code);
  }
}

/// The root of a document and its "data" member, found without a path (the path cache stays as it is).
int32_t RootOf(JsonDocHandle doc) { return W_JSON_Node_GetRootNode(doc); }
int32_t DataOf(JsonDocHandle doc) { return W_JSON_Node_FindChildByName(RootOf(doc), u"data"); }

/// Frees the document and parses the text into the handle it leaves free.
JsonDocHandle ReparseInto(JsonDocHandle doc, std::string_view utf8) {
  // Freeing first puts this handle on top of the reuse stack, so the next parse receives the same
  // number for a different tree.
  W_JSON_FreeHandle(doc);
  const JsonDocHandle again = Parse(utf8);
  // With another handle, the case would no longer show whether a walk remembered for the old tree
  // is wrongly applied to the new one.
  EXPECT_EQ(again, doc);
  return again;
}

TEST_F(JsonPathsTest, AnIndexLoopSeesEveryChangeMadeBetweenItsReads) {
  // A loop over "data[i].id" starts each read where the walk to "data" led the read before, as long as
  // nothing changed. Every kind of change between two reads must be seen by the next one; the changes
  // made by node id leave the cached path as it is, so only the change count tells the walk to start over.
  const struct {
    const char* change;
    std::function<JsonDocHandle(JsonDocHandle)> apply;  // answers the handle to read afterwards
    // Chosen so that a stale walk would give a different answer. After removing the first of a0,
    // a1, a2, for instance, index 1 must read a2 and index 2 must fail. When `data[4].id` is
    // written beyond the end, index 3 is filled with an element that is not an object, hence its
    // code 5.
    std::vector<ExpectedRead> reads;
  } cases[] = {
      {"append an element", [](JsonDocHandle doc) { W_JSON_Node_AddChild(DataOf(doc), DetachedNode("{\"id\":\"a3\"}"), u""); return doc; },
       {{u"data[2].id", "a2", 0}, {u"data[3].id", "a3", 0}, {u"data[4].id", "", 4}}},
      {"append by path", [](JsonDocHandle doc) { EXPECT_EQ(W_JSON_ArrayAppendRaw(doc, u"data", u"{\"id\":\"a3\"}"), 0); return doc; },
       {{u"data[2].id", "a2", 0}, {u"data[3].id", "a3", 0}}},
      {"insert a member beside the array",
       [](JsonDocHandle doc) { W_JSON_Node_AddChild(RootOf(doc), DetachedNode("1"), u"extra"); return doc; },
       {{u"data[2].id", "a2", 0}, {u"data[1].id", "a1", 0}}},
      {"insert another array under the same key",
       [](JsonDocHandle doc) { W_JSON_Node_AddChild(RootOf(doc), DetachedNode("[{\"id\":\"b0\"},{\"id\":\"b1\"}]"), u"data"); return doc; },
       {{u"data[1].id", "b1", 0}, {u"data[0].id", "b0", 0}, {u"data[2].id", "", 4}}},
      {"insert elements by writing beyond the end",
       [](JsonDocHandle doc) { EXPECT_EQ(W_JSON_ObjectSetStringByPath(doc, u"data[4].id", u"a4"), 0); return doc; },
       {{u"data[4].id", "a4", 0}, {u"data[3].id", "", 5}, {u"data[2].id", "a2", 0}}},
      {"remove an element",
       [](JsonDocHandle doc) { W_JSON_Node_RemoveChild(DataOf(doc), W_JSON_Node_GetChildByIndex(DataOf(doc), 1)); return doc; },
       {{u"data[0].id", "a1", 0}, {u"data[1].id", "a2", 0}, {u"data[2].id", "", 4}}},
      {"remove an element by path", [](JsonDocHandle doc) { EXPECT_EQ(W_JSON_ArrayRemoveElement(doc, u"data", 0), 0); return doc; },
       {{u"data[0].id", "a1", 0}, {u"data[2].id", "", 4}}},
      {"remove the array's member", [](JsonDocHandle doc) {
         // Removes the member directly from the tree, below the level of paths. The null pointer
         // says that the removed id is not wanted.
         EXPECT_EQ(JSON_ObjTree_Remove(JSON_ObjTree_GetHandle(RootOf(doc)), u"data", nullptr), 0);
         return doc;
       },
       {{u"data[1].id", "", 2}, {u"data[2].id", "", 2}}},
      {"remove the array's member by path", [](JsonDocHandle doc) { EXPECT_EQ(W_JSON_ObjectRemoveKey(doc, u"data"), 0); return doc; },
       {{u"data[1].id", "", 2}}},
      {"replace the array",
       [](JsonDocHandle doc) {
         // Works on the object's id and tree handle, so no path is parsed and `data[1].id` stays
         // cached. Only the change count can tell the next read that the array is another one.
         EXPECT_EQ(INT_ReplaceNode_InObject(RootOf(doc), u"data", DetachedNode("[{\"id\":\"c0\"},{\"id\":\"c1\"}]"),
                                            JSON_ObjTree_GetHandle(RootOf(doc))),
                   0);
         return doc;
       },
       {{u"data[1].id", "c1", 0}, {u"data[0].id", "c0", 0}, {u"data[2].id", "", 4}}},
      {"replace the array by path",
       [](JsonDocHandle doc) {
         // The replaced array is freed, so a walk resumed from its old id would start at a dead or
         // reused node.
         EXPECT_EQ(W_JSON_ReplaceNode(doc, u"data", DetachedNode("[{\"id\":\"c0\"},{\"id\":\"c1\"}]")), 0);
         return doc;
       },
       {{u"data[1].id", "c1", 0}, {u"data[2].id", "", 4}}},
      {"replace an element by path",
       [](JsonDocHandle doc) { EXPECT_EQ(W_JSON_ReplaceNode(doc, u"data[1]", DetachedNode("{\"id\":\"e1\"}")), 0); return doc; },
       {{u"data[1].id", "e1", 0}, {u"data[2].id", "a2", 0}}},
      {"set the array by path",
       [](JsonDocHandle doc) {
         EXPECT_EQ(W_JSON_SetRawJsonByPath(doc, u"data", u"[{\"id\":\"f0\"},{\"id\":\"f1\"}]"), 0);
         return doc;
       },
       {{u"data[1].id", "f1", 0}, {u"data[2].id", "", 4}}},
      {"set the array to a string by path",
       [](JsonDocHandle doc) { EXPECT_EQ(W_JSON_ObjectSetStringByPath(doc, u"data", u"flat"), 0); return doc; },
       {{u"data[1].id", "", 5}, {u"data", "flat", 0}}},
      {"turn the array into an object",
       [](JsonDocHandle doc) { EXPECT_EQ(W_JSON_ConvertNodeToType(DataOf(doc), kJsonObject, u"data"), 1); return doc; },
       {{u"data[1].id", "", 5}}},
      {"free the document", [](JsonDocHandle doc) { W_JSON_FreeHandle(doc); return doc; },
       {{u"data[1].id", "", 1}, {u"data[2].id", "", 1}}},
      {"reparse into the reused handle",
       [](JsonDocHandle doc) { return ReparseInto(doc, "{\"data\":[{\"id\":\"d0\"},{\"id\":\"d1\"}]}"); },
       {{u"data[1].id", "d1", 0}, {u"data[0].id", "d0", 0}, {u"data[2].id", "", 4}}},
      {"reparse another shape into the reused handle",
       [](JsonDocHandle doc) { return ReparseInto(doc, "{\"x\":[1,2,3,4,5],\"data\":[{\"id\":\"g0\"},{\"id\":\"g1\"}]}"); },
       {{u"data[1].id", "g1", 0}, {u"data[2].id", "", 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Each case starts with an empty path cache, so nothing remembered from the case before can
    // help or harm it.
    W_JSON_Initialize();
    JsonDocHandle doc = Parse("{\"data\":[{\"id\":\"a0\"},{\"id\":\"a1\"},{\"id\":\"a2\"}]}");
    // This read walks from the root and leaves the position that the next one can resume from.
    // Both must succeed, or the change would be tried without a remembered walk.
    ASSERT_EQ(W_JSON_GetStringByPath(doc, u"data[0].id"), u"a0");
    ASSERT_EQ(W_JSON_GetStringByPath(doc, u"data[1].id"), u"a1");  // now read from the remembered walk
    const uint64_t before = detail::ContainerChanges();
    // The handle is taken from the change because some cases parse anew. The case that only frees
    // the document hands back the dead handle deliberately.
    doc = c.apply(doc);
    // Only a difference is required, not a particular step, because one operation may change
    // several containers.
    EXPECT_NE(detail::ContainerChanges(), before);
    ExpectReads(doc, c.reads);
  }
}

TEST_F(JsonPathsTest, AnIndexLoopFollowsTheDocumentAndTheOuterIndexes) {
  // Nothing changes here, but the document handle and the indexes before the innermost one do.
  const JsonDocHandle first = Parse("{\"a\":[{\"b\":[{\"c\":\"00\"},{\"c\":\"01\"}]},{\"b\":[{\"c\":\"10\"},{\"c\":\"11\"}]}]}");
  // It has the same shape as the first document but fewer elements and other values, so a walk
  // carried over from the wrong document shows up at once.
  const JsonDocHandle second = Parse("{\"a\":[{\"b\":[{\"c\":\"x0\"}]}]}");
  // The steps vary one part at a time: from `a[0].b[1].c` to `a[1].b[1].c` only the outer index
  // moves, so the array reached before must not be reused. The failing `a[10]` in between must
  // leave nothing behind that disturbs the next read.
  ExpectReads(first, {{u"a[0].b[0].c", "00", 0}, {u"a[0].b[1].c", "01", 0}, {u"a[1].b[1].c", "11", 0},
                      {u"a[1].b[0].c", "10", 0}, {u"a[10].b[0].c", "", 4}, {u"a[0].b[0].c", "00", 0},
                      {u"a[0].b[2].c", "", 4}});
  // The same path texts now go to another handle. Index 1 exists only in the first document, so
  // answering `01` instead of code 4 would mean the old walk was followed.
  ExpectReads(second, {{u"a[0].b[0].c", "x0", 0}, {u"a[0].b[1].c", "", 4}});
  ExpectReads(first, {{u"a[0].b[1].c", "01", 0}});
  ExpectReads(second, {{u"a[0].b[0].c", "x0", 0}});
  // A successful read clears the error text as well as the code, although an earlier read of this
  // document failed.
  EXPECT_EQ(ErrorWithoutStamp(), "");
  // The outer index is valid and the innermost one is not, so the message must name 5, the index
  // that failed.
  ExpectReads(first, {{u"a[1].b[5].c", "", 4}});
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_FindNodeByPath] Error (4): Array index 5 is out of range.");
}

}  // namespace
}  // namespace velmaris::testing
