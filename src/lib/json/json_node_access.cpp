/*
 * Reads nodes by id or by path, swaps the node at a path for another one, and checks a document's
 * handle and root. Readers that take a path first resolve it to a node id and then work on that
 * node. Failures come back as an empty string, 0, -1, false or an error code. W_JSON_ReplaceNode
 * does the checking for a swap and hands the work to one of two INT_ functions, which rely on
 * those checks and do not repeat them.
 */
#include "lib/json/json_node_access.h"

#include "lib/json/json_collections.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_text.h"

namespace velmaris {

using detail::IsLive;
using detail::JsonNode;
using detail::LastCodeOr;
using detail::NodeAt;
using detail::JsonTables;
using detail::PaddedNumber;
using detail::PlainNumber;
using detail::Tables;

namespace {


/// The shared checks of the node-id readers: in range and not waiting on the free list.
bool CheckNodeId(int32_t node, std::u16string_view procedure) {
  const JsonTables& t = Tables();
  // Ids start at 1 and nodeCount is the highest one handed out, so the range has to be tested
  // before NodeAt touches the entry below.
  if (node < 1 || node > t.nodeCount) {
    W_JSON_SetError(procedure, u"Invalid node ID: " + PlainNumber(node), kJsonInvalidNode);
    return false;
  }
  if (NodeAt(node).type == kJsonFreed) {
    W_JSON_SetError(procedure, u"Node ID " + PlainNumber(node) + u" is in free list", kJsonInvalidNode);
    return false;
  }
  return true;
}

// Callers are told kJsonObject for the stored type 7; other types pass unchanged.
// W_JSON_GetObjectAsString asks through W_JSON_Node_GetType and so accepts both, while
// W_JSON_GetStringByNode and W_JSON_ArrayGetLengthByNode compare the stored type itself.
int32_t ReportedType(int32_t type) { return type == 7 ? kJsonObject : type; }

}  // namespace

int32_t W_JSON_Node_GetType(int32_t node) {
  if (!CheckNodeId(node, u"W_JSON_Node_GetType")) return 0;
  return ReportedType(NodeAt(node).type);
}

// An array that has a key still reports an empty name; nodes of other types report their key as a
// copy.
std::u16string W_JSON_Node_GetName(int32_t node) {
  if (!CheckNodeId(node, u"W_JSON_Node_GetName")) return u"";
  std::u16string key(detail::KeyView(node));
  if (!key.empty() && W_JSON_Node_GetType(node) == kJsonArray) return u"";
  return key;
}

std::u16string W_JSON_GetStringByNode(int32_t node) {
  constexpr std::u16string_view proc = u"W_JSON_GetStringByNode";
  if (!CheckNodeId(node, proc)) return u"";
  const int32_t type = NodeAt(node).type;
  if (type != kJsonString) {
    W_JSON_SetError(proc, u"Node ID " + PlainNumber(node) + u" is not a string (type=" + PlainNumber(type) + u")",
                    kJsonWrongType);
    return u"";
  }
  return std::u16string(detail::ValueView(node));
}

// Tests the range of the id but not its type, so the value text of a number can be read here too,
// where W_JSON_GetStringByNode would refuse it. The error code is kJsonBadArgument, not the
// kJsonInvalidNode of CheckNodeId.
std::u16string JSON_Node_GetValue(int32_t node) {
  const JsonTables& t = Tables();
  if (node < 1 || node > t.nodeCount) {
    W_JSON_SetError(u"JSON_Node_GetValue", u"Invalid node ID", kJsonBadArgument);
    return u"";
  }
  return std::u16string(detail::ValueView(node));
}

// Gives -1 on failure, which keeps a bad id or a wrong type apart from an empty array, whose
// length is 0.
int32_t W_JSON_ArrayGetLengthByNode(int32_t node) {
  constexpr std::u16string_view proc = u"W_JSON_ArrayGetLengthByNode";
  if (!CheckNodeId(node, proc)) return -1;
  const int32_t type = NodeAt(node).type;
  if (type != kJsonArray) {
    W_JSON_SetError(proc, u"Node ID " + PlainNumber(node) + u" is not an array (type=" + PlainNumber(type) + u")",
                    kJsonWrongType);
    return -1;
  }
  const int32_t count = W_JSON_Node_GetChildCount(node);
  if (count < 0) {
    W_JSON_SetError(proc, u"Failed to get child count for array node " + PlainNumber(node), kJsonCollectionFailure);
    return -1;
  }
  return count;
}

// Counts along the parent's elements until the node turns up, so the cost grows with its position:
// the third element gives 2. A node whose parent is no live array gives -1, and this function
// records no error for that.
int32_t W_JSON_Node_GetArrayIndex(int32_t node) {
  const int32_t parent = W_JSON_Node_GetParentID(node);
  if (parent < 1 || !detail::IsLiveNode(Tables(), parent) || NodeAt(parent).type != kJsonArray) return -1;
  int32_t index = 0;
  detail::ChildCursor elements(NodeAt(parent));
  for (int32_t element = 0; elements.Next(element); ++index) {
    if (element == node) return index;
  }
  return -1;
}

// The highest id handed out, not the number of live nodes: after five creations and two frees it
// is still 5, because freed ids wait for reuse.
int32_t W_JSON_GetNodeCount() { return Tables().nodeCount; }

std::u16string W_JSON_GetObjectAsString(JsonDocHandle handle, std::u16string_view path) {
  const int32_t node = W_JSON_FindNodeByPath(handle, path);
  if (node == 0) return u"";
  const int32_t type = W_JSON_Node_GetType(node);
  if (type != kJsonObject && type != kJsonArray) {
    W_JSON_SetError(u"W_JSON_GetObjectAsString", u"Node found at path is not an Object or Array.", kJsonWrongType);
    return u"";
  }
  return W_JSON_Node_ToString(node, 0, 0);
}

std::u16string W_JSON_ObjectGetFirstKey(JsonDocHandle handle, std::u16string_view path) {
  const int32_t node = W_JSON_GetObjectByPath(handle, path);
  if (node == 0) return u"";
  // Asking for the tree converts a packed object to tree form, so this read can change how the
  // node is stored. An empty object has no first entry, and JSON_ObjTree_EntryKey turns that null
  // into an empty string.
  const ContainerHandle tree = JSON_ObjTree_GetHandle(node);
  if (tree == 0) return u"";
  return JSON_ObjTree_EntryKey(JSON_ObjTree_First(tree));
}

// Keeps no position between calls: the path and the key are looked up afresh each time. With
// members a, b and c, passing "b" gives "c" and passing "c" gives an empty string, which is also
// the answer for a key that is not there.
std::u16string W_JSON_ObjectGetNextKey(JsonDocHandle handle, std::u16string_view path, std::u16string_view key) {
  const int32_t node = W_JSON_GetObjectByPath(handle, path);
  if (node == 0) return u"";
  const ContainerHandle tree = JSON_ObjTree_GetHandle(node);
  if (tree == 0) return u"";
  detail::TreeEntry entry = nullptr;
  if (detail::TreeGot(tree, key, entry) != 0 || entry == nullptr) return u"";
  return JSON_ObjTree_EntryKey(JSON_ObjTree_Next(entry));
}

int32_t W_JSON_ArrayGetLengthByPath(JsonDocHandle handle, std::u16string_view path) {
  return W_JSON_ArrayGetLength(handle, path);
}

int32_t W_JSON_FindNode(JsonDocHandle handle, std::u16string_view path) { return W_JSON_FindNodeByPath(handle, path); }

void W_JSON_CloseDocument(JsonDocHandle handle) {
  // Handles of 0 or less are ignored without an error, so the 0 that INT_NewDocHandle gives on
  // failure can be passed here.
  if (handle > 0) W_JSON_FreeHandle(handle);
}

// Gives 0 or an error code. On success the old subtree is freed and newNode belongs to the
// document. A refusal made in this function leaves newNode with the caller, but a failed insertion
// into an object frees it (see INT_ReplaceNode_InObject).
int32_t W_JSON_ReplaceNode(JsonDocHandle handle, std::u16string_view path, int32_t newNode) {
  constexpr std::u16string_view proc = u"W_JSON_ReplaceNode";
  const JsonTables& t = Tables();
  if (handle < 1 || handle > t.docCount || t.docInUse[static_cast<size_t>(handle)] != 1) {
    W_JSON_SetError(proc, u"Invalid document handle provided: " + PaddedNumber(handle), kJsonBadArgument);
    return kJsonBadArgument;
  }
  if (!detail::IsLiveNode(t, newNode)) {
    W_JSON_SetError(proc, u"Invalid or freed new Node ID provided: " + PaddedNumber(newNode), kJsonInvalidNode);
    return kJsonInvalidNode;
  }
  // A node listed by a container or a document already belongs there: grafting it again would make it
  // shared (or free it while its old owner still lists it).
  if (NodeAt(newNode).holders != 0) {
    W_JSON_SetError(proc,
                    u"New node (ID: " + PaddedNumber(newNode) +
                        u") is already attached to a container or document; pass a node that is attached nowhere.",
                    kJsonBadArgument);
    return kJsonBadArgument;
  }
  const std::u16string_view trimmed = detail::TrimmedView(path);
  if (trimmed.empty() || trimmed == u"/") {
    W_JSON_SetError(proc, u"Cannot replace the root node using this function.", kJsonBadArgument);
    return kJsonBadArgument;
  }
  const JsonPathSegments* segments = detail::CachedPathSegments(path);
  if (segments == nullptr) return LastCodeOr(kJsonEmptyPath);
  if (segments->empty()) {
    W_JSON_SetError(proc, u"Cannot replace the root node using this function.", kJsonBadArgument);
    return kJsonBadArgument;
  }
  // Copied out before the lookup, so nothing below reads through the cached segments pointer
  // again.
  const detail::JsonPathSegment last = segments->back();
  const int32_t old = W_JSON_FindNodeByPath(handle, path);
  if (old == 0) return LastCodeOr(kJsonMemberNotFound);
  if (!detail::IsLiveNode(t, old)) {
    W_JSON_SetError(proc, u"Node to be replaced (ID: " + PaddedNumber(old) + u") is invalid or freed.", kJsonInvalidNode);
    return kJsonInvalidNode;
  }
  // The parent is taken from the old node's own entry, not by walking the path a second time
  // without its last segment.
  const int32_t parent = NodeAt(old).parent;
  if (!detail::IsLiveNode(t, parent)) {
    W_JSON_SetError(proc, u"Parent node derived from path is invalid or freed (ID: " + PaddedNumber(parent) + u").",
                    kJsonInvalidNode);
    return kJsonInvalidNode;
  }
  // A node never becomes its own ancestor.
  if (detail::SubtreeContains(newNode, parent)) {
    W_JSON_SetError(proc,
                    u"New node " + PaddedNumber(newNode) + u" is the parent node " + PaddedNumber(parent) +
                        u" or one of its ancestors.",
                    kJsonBadArgument);
    return kJsonBadArgument;
  }
  const int32_t parentType = NodeAt(parent).type;
  // The kind of the last segment must fit the parent: kind 1 with an array uses the index, kind 0
  // with an object uses the key. Other pairings end in the type mismatch below.
  if (last.kind == 1 && parentType == kJsonArray) return INT_ReplaceNode_InArray(parent, last.index, newNode, old);
  if (last.kind == 0 && parentType == kJsonObject) {
    const ContainerHandle tree = JSON_ObjTree_GetHandle(parent);
    if (tree == 0) return LastCodeOr(kJsonCollectionFailure);
    return INT_ReplaceNode_InObject(parent, last.key, newNode, tree);
  }
  W_JSON_SetError(proc,
                  u"Parent node type mismatch (expected Object or Array based on path segment) at Node ID: " +
                      PaddedNumber(parent),
                  kJsonWrongType);
  return kJsonWrongType;
}

// Overwrites the id inside the existing list element, so the other elements keep their positions
// and the array's count stays right. `replaced` must be the node found at `index`, since it is
// freed without being compared with the element's old value.
int32_t INT_ReplaceNode_InArray(int32_t parent, int64_t index, int32_t newNode, int32_t replaced) {
  constexpr std::u16string_view proc = u"INT_ReplaceNode_InArray";
  const ContainerHandle list = detail::ElementList(parent);
  if (list == 0) {
    W_JSON_SetError(proc, u"Parent Array has a null child list handle.", kJsonCollectionFailure);
    return kJsonCollectionFailure;
  }
  const detail::ListElement element = detail::ListAt(list, index);
  if (element == nullptr) {
    W_JSON_SetError(proc, u"Could not find list item at index " + PlainNumber(index), kJsonCollectionFailure);
    return kJsonCollectionFailure;
  }
  detail::NoteContainerChange();
  element->value = newNode;
  detail::HoldNode(newNode);
  NodeAt(newNode).parent = parent;
  // Array elements carry no name, so a key the node had before is dropped.
  detail::ClearText(Tables().keys[static_cast<size_t>(newNode)]);
  // Freed last, when the list no longer names it: its id goes onto the free list and may be given
  // to the next new node.
  INT_FreeNodeRecursive(replaced);
  return 0;
}

// Removes the old member first, because JSON_ObjTree_AddOrUpdate releases a replaced node but does
// not free its subtree. A key that is missing ends the call with the removal's code and newNode
// untouched.
int32_t INT_ReplaceNode_InObject(int32_t parent, std::u16string_view key, int32_t newNode, int32_t tree) {
  int32_t removed = 0;
  const int32_t code = JSON_ObjTree_Remove(tree, key, &removed);
  if (code != 0) return code;
  if (removed > 0) {
    if (detail::IsLiveNode(Tables(), removed)) {
      INT_FreeNodeRecursive(removed);
    } else {
      W_JSON_SetError(u"INT_ReplaceNode_InObject",
                      u"Warning: Invalid node reference (ID: " + PaddedNumber(removed) + u") removed from tree for key '" +
                          std::u16string(key) + u"'.",
                      kJsonCollectionFailure);
    }
  }
  NodeAt(newNode).parent = parent;
  detail::AssignText(Tables().keys[static_cast<size_t>(newNode)], key);
  const int32_t added = JSON_ObjTree_AddOrUpdate(tree, key, newNode);
  if (added != 0) {
    // By now the old member is gone and newNode is listed nowhere, so it is freed here; the caller
    // must not use its id after this failure.
    INT_FreeNodeRecursive(newNode);
    return added;
  }
  return 0;
}

// Looks at the handle and at the root's range and type, and does not walk the tree. A document
// whose root is a plain string or number gives false.
bool W_JSON_Validate(JsonDocHandle handle) {
  constexpr std::u16string_view proc = u"W_JSON_Validate";
  const JsonTables& t = Tables();
  if (handle < 1 || handle > t.docCount) {
    W_JSON_SetError(proc, u"Document handle is out of range.", kJsonBadArgument);
    return false;
  }
  if (t.docInUse[static_cast<size_t>(handle)] != 1) {
    W_JSON_SetError(proc, u"Document handle is inactive.", kJsonBadArgument);
    return false;
  }
  const int32_t root = t.docRoot[static_cast<size_t>(handle)];
  if (root < 1 || root > t.nodeCount) {
    W_JSON_SetError(proc, u"Document references an invalid root node.", kJsonInvalidNode);
    return false;
  }
  const int32_t type = NodeAt(root).type;
  if (type == kJsonObject || type == kJsonArray) {
    // Code 0 with an empty text clears an earlier error, so a caller that checks the last error
    // after true does not see an old one.
    W_JSON_SetError(proc, u"", 0);
    return true;
  }
  W_JSON_SetError(proc, u"Document root has invalid node type.", kJsonWrongType);
  return false;
}

int32_t W_JSON_Repair(int32_t& removeOrphans, int32_t value) {
  (void)removeOrphans;
  (void)value;
  W_JSON_SetError(u"W_JSON_Repair", u"", 0);
  return 0;
}

}  // namespace velmaris
