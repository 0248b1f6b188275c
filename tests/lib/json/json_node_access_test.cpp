/*
 * Checks node access by numeric id against small parsed documents. The usual path is to parse a
 * text, resolve a path to a node id, call one function on that id, then compare the answer and the
 * recorded error. The last error is shared state that later calls overwrite, so it is read
 * straight after the call under test. Node ids are handed out in parse order, and several expected
 * messages depend on that.
 */
#include <gtest/gtest.h>

#include <string>

#include "json_test_util.h"
#include "lib/json/json_node_access.h"
#include "lib/json/json_paths.h"

namespace velmaris::testing {
namespace {

using JsonNodeAccessTest = JsonTest;

TEST_F(JsonNodeAccessTest, ReadsNodesById) {
  // Ids follow reading order: root 1, `tags` 2, its three strings 3 to 5, `name` 6 and `n` 7. That
  // is where the 7 in the messages and in the final count comes from.
  JsonDocHandle doc = Parse("{\"tags\":[\"a\",\"b\",\"c\"],\"name\":\"C:\\\\Tools\",\"n\":1.50}");
  const int32_t tags = W_JSON_FindNodeByPath(doc, u"tags");
  const int32_t name = W_JSON_FindNodeByPath(doc, u"name");
  const int32_t third = W_JSON_FindNodeByPath(doc, u"tags[2]");
  const int32_t number = W_JSON_FindNodeByPath(doc, u"n");
  // A container member answers an empty name although it is stored under a key, while the string
  // member below answers its key.
  EXPECT_EQ(W_JSON_Node_GetName(tags), u"");
  EXPECT_EQ(W_JSON_Node_GetName(name), u"name");
  EXPECT_EQ(W_JSON_Node_GetName(third), u"");
  EXPECT_EQ(W_JSON_GetStringByNode(name), u"C:\\Tools");
  EXPECT_EQ(W_JSON_GetStringByNode(number), u"");
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_GetStringByNode] Error (5): Node ID 7 is not a string (type=4)");
  // Number text is kept as written, so the trailing zero of 1.50 survives.
  EXPECT_EQ(JSON_Node_GetValue(number), u"1.50");
  // Indexes count from zero here, and a node that is not an array element answers -1.
  EXPECT_EQ(W_JSON_Node_GetArrayIndex(third), 2);
  EXPECT_EQ(W_JSON_Node_GetArrayIndex(name), -1);
  EXPECT_EQ(W_JSON_ArrayGetLengthByNode(tags), 3);
  EXPECT_EQ(W_JSON_Node_GetType(tags), kJsonArray);
  // The freed id stays within the table's range, so it gets the free-list message, while 99 was
  // never handed out and gets the invalid-id one.
  INT_FreeNodeRecursive(number);
  EXPECT_EQ(W_JSON_Node_GetType(number), 0);
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_Node_GetType] Error (14): Node ID 7 is in free list");
  EXPECT_EQ(W_JSON_Node_GetType(99), 0);
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_Node_GetType] Error (14): Invalid node ID: 99");
  // Freeing a node does not lower this count: the slot of node 7 is still included.
  EXPECT_EQ(W_JSON_GetNodeCount(), 7);
}

TEST_F(JsonNodeAccessTest, WalksMemberNamesAndWritesParts) {
  JsonDocHandle doc = Parse("{\"b\":1,\"a\":2,\"o\":{\"x\":[1]}}");
  // Keys come in sorted order, not in text order: `b` is written first but `a` is the first key.
  EXPECT_EQ(W_JSON_ObjectGetFirstKey(doc, u""), u"a");
  EXPECT_EQ(W_JSON_ObjectGetNextKey(doc, u"", u"a"), u"b");
  EXPECT_EQ(W_JSON_ObjectGetNextKey(doc, u"", u"b"), u"o");
  EXPECT_EQ(W_JSON_ObjectGetNextKey(doc, u"", u"o"), u"");
  // An unknown key answers the same empty text as the last key, so the result alone cannot tell
  // the end of the walk from a miss.
  EXPECT_EQ(W_JSON_ObjectGetNextKey(doc, u"", u"zz"), u"");
  EXPECT_EQ(W_JSON_GetObjectAsString(doc, u"o"), u"{\"x\":[1]}");
  EXPECT_EQ(W_JSON_GetObjectAsString(doc, u"a"), u"");
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 5);
}

TEST_F(JsonNodeAccessTest, ReplacesTheNodeAtAPath) {
  JsonDocHandle doc = Parse("{\"a\":[1,2,3],\"k\":{\"deep\":true}}");
  // Created with parent 0, the node belongs to no container, which is what W_JSON_ReplaceNode
  // requires of a replacement.
  const int32_t flag = W_JSON_Node_Create(kJsonBoolean, 0, u"", u"true");
  const int32_t two = W_JSON_FindNodeByPath(doc, u"a[1]");
  EXPECT_EQ(W_JSON_ReplaceNode(doc, u"a[1]", flag), 0);
  EXPECT_EQ(Compact(doc), "{\"a\":[1,true,3],\"k\":{\"deep\":true}}");
  // A successful replacement frees the node it displaces, so an id kept from before is dead
  // afterwards.
  EXPECT_EQ(W_JSON_Node_GetType(two), 0);
  const int32_t text = W_JSON_Node_Create(kJsonString, 0, u"", u"v");
  EXPECT_EQ(W_JSON_ReplaceNode(doc, u"k", text), 0);
  EXPECT_EQ(Compact(doc), "{\"a\":[1,true,3],\"k\":\"v\"}");
  const int32_t spare = W_JSON_Node_Create(kJsonNull, 0, u"", u"");
  // The refusals differ in code: 1 for replacing the root, 4 for an index beyond the end. Neither
  // attaches `spare`, so it can be offered twice.
  EXPECT_EQ(W_JSON_ReplaceNode(doc, u"/", spare), 1);
  EXPECT_EQ(W_JSON_ReplaceNode(doc, u"a[5]", spare), 4);
  // The root itself can never be grafted below one of its own members.
  EXPECT_EQ(W_JSON_ReplaceNode(doc, u"a[0]", W_JSON_Node_GetRootNode(doc)), 1);
  EXPECT_EQ(Compact(doc), "{\"a\":[1,true,3],\"k\":\"v\"}");
}

TEST_F(JsonNodeAccessTest, ReplaceRefusesANodeThatIsAlreadyAttached) {
  const char* const text = "{\"a\":[1,2],\"b\":{\"c\":true}}";
  JsonDocHandle doc = Parse(text);
  JsonDocHandle other = Parse("[7]");
  // A refused replacement must neither free nor create nodes, so each round below compares with
  // this count.
  const int32_t inUse = NodesInUse();
  const struct {
    const char* what;
    const char16_t* path;
    int32_t node;
  } cases[] = {
      {"the node already at the path", u"a[0]", W_JSON_FindNodeByPath(doc, u"a[0]")},
      {"a member elsewhere in the document", u"a[1]", W_JSON_FindNodeByPath(doc, u"b.c")},
      {"an element of another document", u"b", W_JSON_FindNodeByPath(other, u"[0]")},
      {"another document's root", u"b", W_JSON_Node_GetRootNode(other)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(W_JSON_ReplaceNode(doc, c.path, c.node), 1);
    EXPECT_NE(ErrorWithoutStamp().find("is already attached to a container or document"), std::string::npos)
        << ErrorWithoutStamp();
    EXPECT_EQ(Compact(doc), text);
    EXPECT_EQ(Compact(other), "[7]");
    EXPECT_EQ(NodesInUse(), inUse);
  }
  // Taken out of its array or detached from its document, a node may be grafted again.
  const int32_t two = W_JSON_FindNodeByPath(doc, u"a[1]");
  // Removal unlinks the node without freeing it, so `two` can move elsewhere. The array is then
  // [1], which makes `a[0]` its only element.
  W_JSON_Node_RemoveChild(W_JSON_FindNodeByPath(doc, u"a"), two);
  EXPECT_EQ(W_JSON_ReplaceNode(doc, u"b.c", two), 0);
  // The root id has to be read before detaching, because the handle no longer leads to it
  // afterwards.
  const int32_t otherRoot = W_JSON_Node_GetRootNode(other);
  W_JSON_DetachRootNode(other);
  EXPECT_EQ(W_JSON_ReplaceNode(doc, u"a[0]", otherRoot), 0);
  EXPECT_EQ(Compact(doc), "{\"a\":[[7]],\"b\":{\"c\":2}}");
  // The emptied handle still has to be released on its own. The grafted [7] now belongs to `doc`
  // and goes with it, which brings the count to zero.
  W_JSON_FreeHandle(other);
  W_JSON_FreeHandle(doc);
  EXPECT_EQ(NodesInUse(), 0);
}

TEST_F(JsonNodeAccessTest, ValidatesOnlyHandleAndRootKind) {
  JsonDocHandle text = Parse("\"s\"");
  JsonDocHandle object = Parse("{}");
  JsonDocHandle freed = Parse("[]");
  W_JSON_FreeHandle(freed);
  // A parsed scalar root is a valid document handle but fails validation with code 5, whereas a
  // freed handle fails with code 1.
  EXPECT_FALSE(W_JSON_Validate(text));
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 5);
  EXPECT_FALSE(W_JSON_Validate(freed));
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 1);
  EXPECT_TRUE(W_JSON_Validate(object));
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
  EXPECT_EQ(W_JSON_GetLastError(), u"");
  int32_t orphans = 1;
  // An error is planted first, so that the zero read afterwards shows the call cleared it.
  W_JSON_SetError(u"Test", u"x", 8);
  EXPECT_EQ(W_JSON_Repair(orphans, 0), 0);
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
  W_JSON_CloseDocument(object);
  EXPECT_FALSE(W_JSON_Validate(object));
}

}  // namespace
}  // namespace velmaris::testing
