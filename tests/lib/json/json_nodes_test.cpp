/*
 * Builds node trees by hand and by parsing, and checks how children are attached, found, ordered,
 * removed and released. Nodes made by hand start out unattached, and AddChild links them to an
 * object by key or to an array by position. Unlinking a node, by removal or by a repeated key,
 * leaves it alive and owned by the caller. Ids and handles count up from 1 in creation order,
 * which the expected messages rely on, and every check of the last error must follow its call
 * directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_test_util.h"

namespace velmaris::testing {
namespace {

using JsonNodesTest = JsonTest;

// Parent 0 and an empty key give a loose node. The key is supplied later, by the call that
// attaches it.
int32_t NewObject() { return W_JSON_Node_Create(kJsonObject, 0, u"", u""); }
int32_t NewArray() { return W_JSON_Node_Create(kJsonArray, 0, u"", u""); }
int32_t NewText(std::u16string_view value) { return W_JSON_Node_Create(kJsonString, 0, u"", value); }

TEST_F(JsonNodesTest, MemberKeysAreTrimmedAndRepeatedKeysReplaceTheChild) {
  int32_t object = NewObject();
  int32_t first = NewText(u"1");
  W_JSON_Node_AddChild(object, first, u"  name  ");
  EXPECT_EQ(std::u16string(detail::KeyView(first)), u"name");
  // The tree handle is fetched once and stays usable after the member under `name` is replaced.
  ContainerHandle tree = JSON_ObjTree_GetHandle(object);
  EXPECT_EQ(JSON_ObjTree_FindNodeID(tree, u"name"), first);

  int32_t second = NewText(u"2");
  W_JSON_Node_AddChild(object, second, u"name");
  EXPECT_EQ(JSON_ObjTree_FindNodeID(tree, u"name"), second);
  EXPECT_EQ(W_JSON_Node_GetChildCount(object), 1);
  EXPECT_TRUE(detail::IsLiveNode(detail::Tables(), first));  // the caller still owns it

  // Keys are trimmed before the check, so three spaces count as missing just like an empty key.
  // The call records code 1 and the child count stays at 1.
  for (const char16_t* blank : {u"", u"   "}) {
    W_JSON_Node_AddChild(object, NewText(u"3"), blank);
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 1);
    EXPECT_EQ(W_JSON_Node_GetChildCount(object), 1);
  }
}

TEST_F(JsonNodesTest, ArrayChildrenIgnoreKeysAndRemoveOnlyWhatTheyHold) {
  int32_t array = NewArray();
  int32_t a = NewText(u"a");
  // Naming a parent at creation does not link the node: `b` is created with `array` as parent, yet
  // it comes after `a` in the list because it is added second. Adding it to an array also wipes
  // the key it was created with.
  int32_t b = W_JSON_Node_Create(kJsonString, array, u"stale key", u"b");
  W_JSON_Node_AddChild(array, a, u"ignored");
  W_JSON_Node_AddChild(array, b, u"");
  EXPECT_EQ(std::u16string(detail::KeyView(b)), u"");
  std::vector<int32_t> ids;
  EXPECT_EQ(W_JSON_Node_GetChildIDs(array, ids), 2);
  EXPECT_EQ(ids, (std::vector<int32_t>{a, b}));

  // The error is set to zero beforehand to show that removing a node the array does not hold is
  // silently ignored rather than recorded.
  W_JSON_SetError(u"Test", u"", 0);
  W_JSON_Node_RemoveChild(array, NewText(u"elsewhere"));
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
  EXPECT_EQ(W_JSON_Node_GetChildCount(array), 2);
  W_JSON_Node_RemoveChild(array, a);
  EXPECT_EQ(W_JSON_Node_GetChildCount(array), 1);
  // Removal only unlinks, so the node must still be live for its caller to reuse or free.
  EXPECT_TRUE(detail::IsLiveNode(detail::Tables(), a));
}

TEST_F(JsonNodesTest, RefusesBadParentsAndChildrenWithTheirMessages) {
  int32_t object = NewObject();
  int32_t text = NewText(u"x");
  int32_t freed = NewText(u"gone");
  // The three nodes have ids 1, 2 and 3 in creation order, and the freed one keeps 3 for the
  // messages below because nothing is created after it.
  INT_FreeNodeRecursive(freed);
  const struct {
    int32_t parent, child, code;
    const char* error;
  } cases[] = {
      {0, text, 14, "[JSON:W_JSON_Node_AddChild] Error (14): Invalid parent ID:  0"},
      {freed, text, 14, "[JSON:W_JSON_Node_AddChild] Error (14): Parent node ID Freed:  3"},
      {text, object, 5, "[JSON:W_JSON_Node_AddChild] Error (5): Parent node  2 is not Object/Array."},
      {object, 99, 14, "[JSON:W_JSON_Node_AddChild] Error (14): Invalid child ID:  99"},
      {object, freed, 14, "[JSON:W_JSON_Node_AddChild] Error (14): Child node ID Freed:  3"},
  };
  // Each case has exactly one unusable argument, so the message identifies which check refused the
  // call.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    W_JSON_Node_AddChild(c.parent, c.child, u"k");
    EXPECT_EQ(W_JSON_GetLastErrorCode(), c.code);
    EXPECT_EQ(ErrorWithoutStamp(), c.error);
  }
  // The vector starts with a stray value to show that a failing call empties it as well as
  // answering -1.
  std::vector<int32_t> ids{7};
  EXPECT_EQ(W_JSON_Node_GetChildIDs(object, ids), -1);
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_Node_GetChildIDs] Error (5): Node 1 is not an Array.");
}

TEST_F(JsonNodesTest, ANodeNeverBecomesItsOwnAncestor) {
  int32_t outer = NewArray();
  int32_t inner = NewObject();
  W_JSON_Node_AddChild(outer, inner, u"");
  // Since `inner` already sits in `outer`, adding `outer` below it would close a loop of two, and
  // adding `inner` to itself a loop of one. Either would leave a recursive walk such as writing
  // the tree without an end.
  for (int32_t child : {outer, inner}) {
    W_JSON_SetError(u"Test", u"", 0);
    W_JSON_Node_AddChild(inner, child, u"loop");
    EXPECT_EQ(W_JSON_GetLastErrorCode(), 1);
  }
  EXPECT_EQ(W_JSON_Node_GetChildCount(inner), 0);
  EXPECT_EQ(W_JSON_Node_ToString(outer, 0, 0), u"[{}]");
}

TEST_F(JsonNodesTest, MemberLookupMissRecordsCodeTwoUntilAHit) {
  JsonDocHandle doc = Parse("{\"a\":1}");
  ContainerHandle tree = JSON_ObjTree_GetHandle(W_JSON_Node_GetRootNode(doc));
  EXPECT_EQ(JSON_ObjTree_FindNodeID(tree, u"zz"), 0);
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 2);
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:JSON_ObjTree_FindNodeID] Error (2): Key 'zz' not found in the object's tree.");
  EXPECT_NE(JSON_ObjTree_FindNodeID(tree, u"a"), 0);
  // A hit resets the code to 0, so the miss recorded above does not linger.
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
  EXPECT_EQ(JSON_ObjTree_GetCount(tree), 1);
  // Handle 0 counts as an empty tree and answers 0, while an unknown non-zero handle answers -1.
  EXPECT_EQ(JSON_ObjTree_GetCount(0), 0);
  EXPECT_EQ(JSON_ObjTree_GetCount(123456), -1);
  // Starting from -1 shows that a miss still writes the output, setting it to 0.
  int32_t removed = -1;
  EXPECT_EQ(JSON_ObjTree_Remove(tree, u"missing", &removed), 2);
  EXPECT_EQ(removed, 0);
}

TEST_F(JsonNodesTest, ObjectMembersAreWalkedInOrdinalOrder) {
  // Ordinal order compares code units: B is 0x42, a is 0x61, b is 0x62 and é is 0xE9. Hence the
  // capital comes first, `ab` falls between `a` and `b`, and no language rules place é near e.
  JsonDocHandle doc = Parse("{\"b\":1,\"a\":2,\"B\":3,\"ab\":4,\"\\u00e9\":5}");
  ContainerHandle tree = JSON_ObjTree_GetHandle(W_JSON_Node_GetRootNode(doc));
  std::vector<std::u16string> keys;
  std::vector<int32_t> ids;
  int32_t count = -1;
  JSON_ObjTree_GetAllKeysValues(tree, keys, ids, count);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"B", u"a", u"ab", u"b", u"\u00E9"}));
  std::u16string backwards;
  // Walking back from the last entry must give the exact reverse: é, b, ab, a, B, joined into one
  // text.
  for (const WsLnTreNode* e = JSON_ObjTree_Last(tree); e != nullptr; e = JSON_ObjTree_Prev(e)) {
    backwards += JSON_ObjTree_EntryKey(e);
  }
  EXPECT_EQ(backwards, u"\u00E9baba" u"B");
}

TEST_F(JsonNodesTest, HandlesAreReusedLastFreedFirst) {
  JsonDocHandle one = Parse("1"), two = Parse("2");
  ASSERT_EQ(one, 1);
  ASSERT_EQ(two, 2);
  // Freed handles are reused like a stack. Freeing 1 and then 2 makes the next parse take 2 and
  // the one after it 1; with none left over, the third gets the new handle 3.
  W_JSON_FreeHandle(one);
  W_JSON_FreeHandle(two);
  EXPECT_EQ(Parse("3"), 2);
  EXPECT_EQ(Parse("4"), 1);
  EXPECT_EQ(Parse("5"), 3);
  // Releasing everything also restarts the numbering, so the next two parses get 1 and 2 in rising
  // order.
  W_JSON_FreeAllHandles();
  EXPECT_EQ(W_JSON_GetLastErrorCode(), 0);
  EXPECT_EQ(NodesInUse(), 0);
  EXPECT_EQ(Parse("6"), 1);
  EXPECT_EQ(Parse("7"), 2);
}

TEST_F(JsonNodesTest, DetachedRootOutlivesItsHandle) {
  JsonDocHandle doc = Parse("[1,2]");
  int32_t root = W_JSON_Node_GetRootNode(doc);
  // Detaching leaves the handle in use but without a root, which is why asking for the root
  // reports node 0.
  W_JSON_DetachRootNode(doc);
  EXPECT_EQ(W_JSON_Node_GetRootNode(doc), 0);
  EXPECT_EQ(ErrorWithoutStamp(),
            "[JSON:W_JSON_Node_GetRootNode] Error (14): Document handle  1 contains an invalid root node ID ( 0).");
  // With the root detached, this releases only the handle. The tree survives and can still be
  // written out through its id.
  W_JSON_FreeHandle(doc);
  EXPECT_EQ(W_JSON_Node_ToString(root, 0, 0), u"[1,2]");
  // A handle that was issued and already released is told apart from 77, which lies outside the
  // range of issued handles.
  W_JSON_FreeHandle(doc);
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_FreeHandle] Error (1): Document handle  1 is not currently in use.");
  W_JSON_FreeHandle(77);
  EXPECT_EQ(ErrorWithoutStamp(), "[JSON:W_JSON_FreeHandle] Error (1): Document handle  77 is out of valid range.");
}

}  // namespace
}  // namespace velmaris::testing
