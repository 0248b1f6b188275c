/*
 * Works on JSON documents held as numbered nodes in shared tables: it reads, counts and removes
 * array elements, copies subtrees, merges documents, searches for values, and offers one-call
 * readers that parse a text, take a value and free the document again. Merging rests on copying: a
 * source value is duplicated under the destination and then attached, and the copy is freed when
 * attaching fails. Failures go to an error state whose serial tells a new failure from an old one.
 * The recursive walks mark nodes with onWalk and must clear the mark on their way out.
 */
#include "lib/json/json_arrays.h"

#include <algorithm>

#include "lib/json/json_collections.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_parser.h"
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


/// Records a code without touching the error text (the array getters report this way).
void SetCodeOnly(int32_t code) {
  detail::JsonThreadState& st = detail::ThreadState();
  st.code = code;
  // The serial grows for failures only. Comparing it before and after a call reveals a new error
  // even when its code equals the previous one.
  if (code != 0) ++st.serial;
}

// Builds "items[2].name" from "items", 2 and "name"; with an empty member the path ends at the
// bracket.
std::u16string IndexPath(std::u16string_view arrayPath, int64_t index, std::u16string_view member) {
  std::u16string path(arrayPath);
  path.push_back(u'[');
  path.append(PlainNumber(index));
  path.push_back(u']');
  if (!member.empty()) {
    path.push_back(u'.');
    path.append(member);
  }
  return path;
}

/// Checks the array length against Max_Nodes.
int32_t GuardCount(int32_t count) {
  // A negative length is refused with the same code, so callers get either -1 or a length from 0
  // to Max_Nodes.
  if (count > Max_Nodes || count < 0) {
    SetCodeOnly(kJsonArrayTooLong);
    return -1;
  }
  return count;
}

/// Looks the path up, creating an array there first when asked; 0 with the code set when absent.
int32_t FindOrEnsureArray(JsonDocHandle handle, std::u16string_view path, int32_t ensure, bool& failed) {
  failed = false;
  // The node found may be of another type; the callers check that themselves.
  int32_t node = W_JSON_FindNodeByPath(handle, path);
  if (node != 0) return node;
  if (ensure == 0) {
    SetCodeOnly(kJsonMemberNotFound);
    failed = true;
    return 0;
  }
  const int32_t code = W_JSON_EnsureArrayByPath(handle, path);
  if (code != 0) {
    SetCodeOnly(code);
    failed = true;
    return 0;
  }
  // Looked up again because W_JSON_EnsureArrayByPath returns a code and not the node.
  return W_JSON_FindNodeByPath(handle, path);
}

}  // namespace

// Removes the element at a zero-based index and frees its subtree; returns 0 or the error code.
// The checks run from node to type to range to list, so the array is unchanged when one of them
// fails.
int32_t W_JSON_ArrayRemoveElement(JsonDocHandle handle, std::u16string_view path, int32_t index) {
  constexpr std::u16string_view proc = u"W_JSON_ArrayRemoveElement";
  const int32_t node = W_JSON_FindNodeByPath(handle, path);
  if (node == 0) return LastCodeOr(kJsonMemberNotFound);
  if (NodeAt(node).type != kJsonArray) {
    W_JSON_SetError(proc, u"Node found at path is not an array.", kJsonWrongType);
    return kJsonWrongType;
  }
  const int32_t count = NodeAt(node).count();
  if (index < 0 || index >= count) {
    W_JSON_SetError(proc,
                    u"Index " + PlainNumber(index) + u" is out of range [0.." + PlainNumber(count - 1) + u"].",
                    kJsonIndexOutOfRange);
    return kJsonIndexOutOfRange;
  }
  const ContainerHandle list = detail::ElementList(node);
  if (list == 0) {
    W_JSON_SetError(proc, u"Array node has a null child list handle.", kJsonCollectionFailure);
    return kJsonCollectionFailure;
  }
  const detail::ListElement element = detail::ListAt(list, index);
  if (element == nullptr) {
    W_JSON_SetError(proc, u"Could not find list item at index " + PlainNumber(index), kJsonCollectionFailure);
    return kJsonCollectionFailure;
  }
  // Read before the deletion, since the list entry that holds the id goes away with it.
  const int32_t removed = element->value;
  if (detail::ListDel(list, element) != 0) {
    W_JSON_SetError(proc, u"LnLstDel failed.", kJsonCollectionFailure);
    return kJsonCollectionFailure;
  }
  // The node keeps an element count of its own, which has to follow the list: the range check
  // above and W_JSON_ArrayCount rely on it.
  NodeAt(node).SetCount(detail::ListCount(list));
  // Freed last, when the array no longer refers to it.
  if (removed > 0) INT_FreeNodeRecursive(removed);
  return 0;
}

// Returns the node id of an element, or 0 on failure; its own failures are recorded as codes
// without a message. A nonzero ensure creates a missing array, but a new array is still empty, so
// the call then ends in the index error.
int32_t W_JSON_ArrayGetItem(JsonDocHandle handle, std::u16string_view path, int32_t index, int32_t ensure) {
  DEBUG_Trace(1, u"W_JSON_ArrayGetItem");
  if (handle == 0) {
    SetCodeOnly(kJsonBadArgument);
    return 0;
  }
  if (index < 0) index = 1;
  bool failed;
  const int32_t node = FindOrEnsureArray(handle, path, ensure, failed);
  if (failed || node == 0) return 0;
  const int32_t type = W_JSON_GetTypeByPath(handle, path);
  if (type != kJsonArray && type != kJsonFreed) {
    if (ensure == 0) {
      SetCodeOnly(kJsonWrongType);
      return 0;
    }
    const int32_t code = W_JSON_EnsureArrayByPath(handle, path);
    if (code != 0) {
      SetCodeOnly(code);
      return 0;
    }
  }
  // The empty path makes W_JSON_ArrayCount take its first argument as a node id instead of a
  // document handle.
  const int32_t count = W_JSON_ArrayCount(node, u"", 0);
  if (count < 1 || count < index) {
    SetCodeOnly(kJsonIndexOutOfRange);
    return 0;
  }
  const int32_t item = W_JSON_Node_GetChildByIndex(node, index);
  if (item == 0) {
    SetCodeOnly(kJsonMemberNotFound);
    return 0;
  }
  return item;
}

// Serves two kinds of call. With an empty path, first is a node id and the stored count is used;
// otherwise first is a document handle and the path is looked up. The result -1 means a dead node,
// an empty path without a node, a failed creation or a length out of bounds. A 0 can be an empty
// array, but also a missing member or a wrong type, for which a code is set.
int32_t W_JSON_ArrayCount(int32_t first, std::u16string_view path, int32_t ensure) {
  DEBUG_Trace(1, u"W_JSON_ArrayCount");
  const std::u16string_view trimmed = detail::TrimmedView(path);
  if (first > 0 && trimmed.empty()) {
    if (!IsLive(first)) {
      SetCodeOnly(kJsonInvalidNode);
      return -1;
    }
    if (NodeAt(first).type != kJsonArray) {
      SetCodeOnly(kJsonWrongType);
      return 0;
    }
    // A negative stored count is taken as empty before the upper limit is checked.
    return GuardCount(std::max(NodeAt(first).count(), 0));
  }
  if (trimmed.empty()) {
    SetCodeOnly(kJsonEmptyPath);
    return -1;
  }
  int32_t node = W_JSON_FindNodeByPath(first, path);
  if (node == 0) {
    if (ensure == 0) {
      SetCodeOnly(kJsonMemberNotFound);
      return 0;
    }
    const int32_t code = W_JSON_EnsureArrayByPath(first, path);
    if (code != 0) {
      SetCodeOnly(code);
      return -1;
    }
    node = W_JSON_FindNodeByPath(first, path);
  }
  const int32_t type = W_JSON_GetTypeByPath(first, path);
  if (type == kJsonArray) return GuardCount(W_JSON_ArrayGetLength(first, path));
  // Counts as empty, without a code being set here.
  if (type == kJsonFreed) return 0;
  SetCodeOnly(kJsonWrongType);
  return 0;
}

// Returns the node id of the array at path. A nonzero ensure creates a missing array, but a value
// of another type already at the path is refused and not replaced.
int32_t W_JSON_GetArrayByPath(JsonDocHandle handle, std::u16string_view path, int32_t ensure) {
  DEBUG_Trace(1, u"W_JSON_GetArrayByPath");
  if (handle == 0) {
    SetCodeOnly(kJsonBadArgument);
    return 0;
  }
  bool failed;
  const int32_t node = FindOrEnsureArray(handle, path, ensure, failed);
  if (failed) return 0;
  const int32_t type = W_JSON_GetTypeByPath(handle, path);
  if (type == kJsonArray) {
    // W_JSON_ArrayCount answers -1 for an array that is too long, so the node's own count is
    // compared as well.
    if (W_JSON_ArrayCount(node, u"", 0) >= Max_Nodes + 1 || NodeAt(node).count() > Max_Nodes) {
      SetCodeOnly(kJsonArrayTooLong);
      return 0;
    }
    return node;
  }
  SetCodeOnly(type == kJsonFreed ? kJsonInvalidNode : kJsonWrongType);
  return 0;
}

namespace {
// Declared early because W_JSON_CloneNode needs it, while its definition and DuplicateAt call each
// other.
bool CopyChildren(int32_t source, int32_t destination, int32_t depth);
}  // namespace

// Returns the id of the new node, or 0 on failure. The parent is only noted in the clone and its
// own children are not touched, so attaching the clone is left to the caller. An error is recorded
// on success too, so judge the outcome by the returned id.
int32_t W_JSON_CloneNode(int32_t source, int32_t newParent) {
  if (!IsLive(source)) {
    W_JSON_SetError(u"W_JSON_CloneNode", u"Invalid or freed source Node ID provided: " + PaddedNumber(source),
                    kJsonInvalidNode);
    return 0;
  }
  JsonTables& t = Tables();
  const uint64_t before = detail::ErrorSerial();
  W_JSON_EnsureCapacity(t.nodeCount + 1, t.docCount);
  // Trouble in growing the tables shows in the error serial; the capacity is compared too, so that
  // no slot beyond it is taken.
  if (detail::ErrorSerial() != before || t.nodeCapacity < t.nodeCount + 1) return 0;
  // The clone gets collections of its own holding copies of the members and elements: sharing the
  // source's child nodes would let the clone's owner free them under the source.
  const int32_t type = NodeAt(source).type;
  ContainerHandle tree = 0, list = 0;
  // The collections are made before a node number is taken, so a failure here leaves the node
  // count as it was.
  if (type == kJsonObject && detail::TreeNew(tree) != 0) return 0;
  if (type == kJsonArray && detail::ListNew(list) != 0) return 0;
  // No node holds the new collection yet, so it has to be freed by hand when the slot cannot be
  // made.
  if (!detail::MakeNodeSlot(t, t.nodeCount + 1)) {
    if (tree != 0) detail::TreeFree(tree);
    if (list != 0) detail::ListFree(list);
    return 0;
  }
  const int32_t id = ++t.nodeCount;
  detail::NoteContainerChange();
  JsonNode& c = NodeAt(id);
  c = JsonNode{};
  c.type = static_cast<uint8_t>(type);
  c.parent = newParent;
  if (type == kJsonObject || type == kJsonArray) {
    // From here on the node holds its collection, and a later failure is undone through
    // INT_FreeNodeRecursive.
    c.SetCollection(type == kJsonObject ? tree : list);
  } else {
    c.value = NodeAt(source).value;
  }
  t.keys[static_cast<size_t>(id)] = t.keys[static_cast<size_t>(source)];
  if (type == kJsonObject || type == kJsonArray) {
    // Marks the source so that the copy passes over it should it turn up below itself. The mark is
    // cleared on success and failure alike, as one left behind would hide the node from later
    // walks.
    NodeAt(source).onWalk = true;
    const bool copied = CopyChildren(source, id, 0);
    NodeAt(source).onWalk = false;
    if (!copied) {
      INT_FreeNodeRecursive(id);
      return 0;
    }
  }
  W_JSON_SetError(u"W_JSON_CloneNode (DEPRECATED)",
                  u"Shallow copy performed. Use W_JSON_Node_DuplicateSubtree for deep copy.", kJsonCollectionFailure);
  return id;
}

namespace {

/// Deep copy with the walk's nesting guarded like the reader's: a node already on the path of the
/// copy is passed over, and nesting beyond the reader's limit fails the copy.
int32_t DuplicateAt(int32_t source, int32_t newParent, int32_t depth);

// Copies the children one after another and attaches each copy to the destination. Dead nodes and
// nodes on the current path are skipped without failing. After a failure the children attached
// earlier stay with the destination, which W_JSON_CloneNode and DuplicateAt then free as a whole.
bool CopyChildren(int32_t source, int32_t destination, int32_t depth) {
  const JsonNode& s = NodeAt(source);
  detail::ChildCursor children(s);
  if (s.type == kJsonObject) {
    // An object without a tree is accepted only in packed form.
    if (s.tree() == 0 && !s.packed) return false;
    for (int32_t member = 0; children.Next(member);) {
      if (!IsLive(member) || NodeAt(member).onWalk) continue;
      const std::u16string key(children.Key(member));  // the copy below writes texts, which may move the store
      const int32_t copy = DuplicateAt(member, destination, depth + 1);
      if (copy == 0) return false;
      if (detail::AttachParsedMember(destination, copy, key) != 0) {
        // The copy was not attached, so freeing the destination would not reach it.
        INT_FreeNodeRecursive(copy);
        return false;
      }
    }
    return true;
  }
  for (int32_t element = 0; children.Next(element);) {
    if (!IsLive(element) || NodeAt(element).onWalk) continue;
    const int32_t copy = DuplicateAt(element, destination, depth + 1);
    if (copy == 0) return false;
    if (detail::AttachParsedElement(destination, copy) != 0) {
      INT_FreeNodeRecursive(copy);
      return false;
    }
  }
  return true;
}

// Creates the node itself first and then, for arrays and objects, its children one level deeper.
// CopyChildren and this function call each other, and the depth they pass along is the number of
// containers above the node within the copy.
int32_t DuplicateAt(int32_t source, int32_t newParent, int32_t depth) {
  int32_t copy = 0, type = 0;
  if (!INT_Duplicate_CreateShell(source, newParent, copy, type)) return 0;
  if (type != kJsonObject && type != kJsonArray) return copy;
  // Holds containers to the limit; a scalar at this depth has already been returned. The shell
  // exists by now, so it must be freed.
  if (depth >= kJsonMaxDepth) {
    W_JSON_SetError(u"W_JSON_Node_DuplicateSubtree",
                    u"Nesting deeper than " + PlainNumber(kJsonMaxDepth) + u" levels of arrays and objects at node " +
                        PaddedNumber(source),
                    kJsonWrongType);
    INT_FreeNodeRecursive(copy);
    return 0;
  }
  NodeAt(source).onWalk = true;
  const bool ok = CopyChildren(source, copy, depth);
  // Cleared before the result is tested, so both outcomes leave the source unmarked.
  NodeAt(source).onWalk = false;
  if (!ok) {
    INT_FreeNodeRecursive(copy);
    return 0;
  }
  return copy;
}

}  // namespace

// Creates a node with the type, key and value of the source and leaves the children to the caller.
// For a source that is not live, newId and type are both 0.
bool INT_Duplicate_CreateShell(int32_t source, int32_t newParent, int32_t& newId, int32_t& type) {
  newId = 0;
  type = 0;
  if (!IsLive(source)) {
    W_JSON_SetError(u"INT_Duplicate_CreateShell", u"Invalid or freed source Node ID provided: " + PaddedNumber(source),
                    kJsonInvalidNode);
    return false;
  }
  type = NodeAt(source).type;
  // Key and value are copied into strings of their own, because creating a node writes texts and
  // may move the store that the views point into.
  const std::u16string key(detail::KeyView(source));
  const std::u16string value(detail::ValueView(source));
  newId = W_JSON_Node_Create(type, newParent, key, value);
  return newId != 0;
}

// Checks the source but not the destination, which the caller must supply as a live object. A
// failure leaves the members copied so far in place.
bool DEBUG_DuplicateObjectChildren(int32_t source, int32_t destination) {
  return IsLive(source) && NodeAt(source).type == kJsonObject && CopyChildren(source, destination, 0);
}

bool DEBUG_DuplicateArrayChildren(int32_t source, int32_t destination) {
  return IsLive(source) && NodeAt(source).type == kJsonArray && CopyChildren(source, destination, 0);
}

// The copy names newParent as its parent, but newParent does not list it as a child yet. The
// caller has to attach it, as the merge functions do, or free it.
int32_t W_JSON_Node_DuplicateSubtree(int32_t source, int32_t newParent) { return DuplicateAt(source, newParent, 0); }

JsonDocHandle W_JSON_DuplicateHandle(JsonDocHandle source) {
  constexpr std::u16string_view proc = u"W_JSON_DuplicateHandle";
  const JsonTables& t = Tables();
  // Handles run from 1 to docCount, and the range is tested before the handle is used as an index.
  if (source < 1 || source > t.docCount || t.docInUse[static_cast<size_t>(source)] != 1) {
    W_JSON_SetError(proc, u"Invalid or inactive source document handle provided: " + PaddedNumber(source),
                    kJsonBadArgument);
    return 0;
  }
  const int32_t root = t.docRoot[static_cast<size_t>(source)];
  if (!IsLive(root)) {
    W_JSON_SetError(proc,
                    u"Source handle " + PaddedNumber(source) + u" references an invalid or freed root node ID (" +
                        PaddedNumber(root) + u").",
                    kJsonInvalidNode);
    return 0;
  }
  // The parent -1 makes the copy a root, which INT_NewDocHandle then wraps in a document of its
  // own.
  const int32_t copy = W_JSON_Node_DuplicateSubtree(root, -1);
  if (copy == 0) return 0;
  return INT_NewDocHandle(copy);
}

// Both roots must be containers of the same kind. Arrays are appended, so [1] and [2,3] give
// [1,2,3]; objects take over the source's members by key. Returns 0 or an error code.
int32_t W_JSON_MergeDocuments(JsonDocHandle destination, JsonDocHandle source) {
  constexpr std::u16string_view proc = u"W_JSON_MergeDocuments";
  auto rootOf = [&](JsonDocHandle handle, std::u16string_view which, int32_t& root) {
    // The general message below is written only when W_JSON_Node_GetRootNode recorded nothing
    // itself, so a more exact error is not overwritten.
    const uint64_t before = detail::ErrorSerial();
    root = W_JSON_Node_GetRootNode(handle);
    if (IsLive(root)) return true;
    if (detail::ErrorSerial() == before) {
      W_JSON_SetError(proc,
                      std::u16string(which) + u" document handle " + PaddedNumber(handle) +
                          u" is empty or has invalid root.",
                      kJsonBadArgument);
    }
    return false;
  };
  int32_t dRoot = 0, sRoot = 0;
  // The destination is checked in full before the source is looked at, so when both are bad the
  // destination's error is reported.
  if (!rootOf(destination, u"Destination", dRoot)) return LastCodeOr(kJsonBadArgument);
  const int32_t dType = NodeAt(dRoot).type;
  if (dType != kJsonObject && dType != kJsonArray) {
    W_JSON_SetError(proc, u"Destination document root node (ID: " + PaddedNumber(dRoot) + u") must be an Object or Array.",
                    kJsonWrongType);
    return kJsonWrongType;
  }
  if (!rootOf(source, u"Source", sRoot)) return LastCodeOr(kJsonBadArgument);
  const int32_t sType = NodeAt(sRoot).type;
  if (sType != kJsonObject && sType != kJsonArray) {
    W_JSON_SetError(proc, u"Source document root node (ID: " + PaddedNumber(sRoot) + u") must be an Object or Array.",
                    kJsonWrongType);
    return kJsonWrongType;
  }
  if (dType != sType) {
    W_JSON_SetError(proc,
                    u"Root node types of destination (" + PaddedNumber(dType) + u") and source (" + PaddedNumber(sType) +
                        u") documents do not match.",
                    kJsonWrongType);
    return kJsonWrongType;
  }
  return dType == kJsonArray ? INT_MergeArrays(dRoot, sRoot) : INT_MergeObjects(dRoot, sRoot);
}

namespace {

// Shared by both kinds of merge; kindText completes the message, as in "is not an array." Each
// node is tested for being live before its type, so a freed node is reported as invalid and not as
// a wrong type.
bool ValidatePair(int32_t destination, int32_t source, int32_t type, std::u16string_view proc,
                  std::u16string_view kindText) {
  if (!IsLive(destination)) {
    W_JSON_SetError(proc, u"Invalid or freed destination Node ID: " + PaddedNumber(destination), kJsonInvalidNode);
    return false;
  }
  if (NodeAt(destination).type != type) {
    W_JSON_SetError(proc, u"Destination node (ID: " + PaddedNumber(destination) + u") is not " + std::u16string(kindText),
                    kJsonWrongType);
    return false;
  }
  if (!IsLive(source)) {
    W_JSON_SetError(proc, u"Invalid or freed source Node ID: " + PaddedNumber(source), kJsonInvalidNode);
    return false;
  }
  if (NodeAt(source).type != type) {
    W_JSON_SetError(proc, u"Source node (ID: " + PaddedNumber(source) + u") is not " + std::u16string(kindText),
                    kJsonWrongType);
    return false;
  }
  return true;
}

}  // namespace

bool INT_MergeArr_ValidateNodes(int32_t destination, int32_t source) {
  return ValidatePair(destination, source, kJsonArray, u"INT_MergeArr_ValidateNodes", u"an array.");
}

bool INT_Merge_ValidateNodes(int32_t destination, int32_t source) {
  return ValidatePair(destination, source, kJsonObject, u"INT_Merge_ValidateNodes", u"an object.");
}

// Appends a copy of one element. A dead element fails the merge here, whereas INT_MergeObjects
// passes over dead members.
bool INT_MergeArr_ProcessChild(int32_t sourceElement, int32_t destinationArray) {
  if (!IsLive(sourceElement)) {
    W_JSON_SetError(u"INT_MergeArr_ProcessChild",
                    u"Source array contains invalid child reference ID: " + PaddedNumber(sourceElement), kJsonInvalidNode);
    return false;
  }
  const int32_t copy = W_JSON_Node_DuplicateSubtree(sourceElement, destinationArray);
  if (copy == 0) return false;
  // Adding is judged by the serial, so it is read after the duplication and directly before the
  // call.
  const uint64_t before = detail::ErrorSerial();
  W_JSON_Node_AddChild(destinationArray, copy, u"");
  if (detail::ErrorSerial() != before) {
    INT_FreeNodeRecursive(copy);
    return false;
  }
  return true;
}

int32_t INT_MergeArrays(int32_t destination, int32_t source) {
  if (!INT_MergeArr_ValidateNodes(destination, source)) return LastCodeOr(kJsonWrongType);
  // Collected up front so that the loop does not depend on the list it extends: an array merged
  // into itself turns [1,2] into [1,2,1,2] and ends.
  std::vector<int32_t> ids;
  if (W_JSON_Node_GetChildIDs(source, ids) < 0) return LastCodeOr(kJsonCollectionFailure);
  for (int32_t id : ids) {
    // Stops at the first failure; elements appended before it stay in the destination.
    if (!INT_MergeArr_ProcessChild(id, destination)) return LastCodeOr(kJsonMergeCopyFailed);
  }
  return 0;
}

bool INT_Merge_GetTrees(int32_t destination, int32_t source, ContainerHandle& destinationTree,
                        ContainerHandle& sourceTree) {
  // Without a destination tree the function returns before sourceTree is written.
  destinationTree = JSON_ObjTree_GetHandle(destination);
  if (destinationTree == 0) return false;
  sourceTree = JSON_ObjTree_GetHandle(source);
  return sourceTree != 0;
}

int32_t INT_Merge_ProcessMember(ContainerHandle destinationTree, std::u16string_view key, int32_t sourceMember,
                                int32_t destination) {
  // The copy is made before the old member goes, so merging a document into itself stays sound.
  const uint64_t before = detail::ErrorSerial();
  const int32_t copy = W_JSON_Node_DuplicateSubtree(sourceMember, destination);
  if (copy == 0) return detail::ErrorSerial() != before ? W_JSON_GetLastErrorCode() : kJsonMergeCopyFailed;
  int32_t removed = 0;
  const int32_t code = JSON_ObjTree_Remove(destinationTree, key, &removed);
  // A missing key is no failure: the member is simply new to the destination. Another code ends
  // the merge, and the copy, still unattached, is freed.
  if (code != 0 && code != kJsonMemberNotFound) {
    INT_FreeNodeRecursive(copy);
    return code;
  }
  // The removal hands back the id of the member it took out, and freeing that subtree is left to
  // this function.
  if (code == 0 && removed > 0) INT_FreeNodeRecursive(removed);
  // Sets the error state back to 0, so that a key that was not there does not remain as the
  // outcome. It has to come before the serial is read for the next step.
  W_JSON_SetError(u"INT_Merge_ProcessMember", u"", 0);
  const uint64_t beforeAdd = detail::ErrorSerial();
  W_JSON_Node_AddChild(destination, copy, key);
  if (detail::ErrorSerial() != beforeAdd) {
    INT_FreeNodeRecursive(copy);
    return W_JSON_GetLastErrorCode();
  }
  return 0;
}

// The source wins where keys are equal, and its value replaces the old one whole instead of being
// merged into it: {"a":{"x":1}} with the source {"a":{"y":2}} becomes {"a":{"y":2}}.
int32_t INT_MergeObjects(int32_t destination, int32_t source) {
  if (!INT_Merge_ValidateNodes(destination, source)) return LastCodeOr(kJsonWrongType);
  ContainerHandle dTree = 0, sTree = 0;
  if (!INT_Merge_GetTrees(destination, source, dTree, sTree)) return LastCodeOr(kJsonCollectionFailure);
  // Keys and ids are copied out because the loop below edits the destination tree. When an object
  // is merged into itself that is the tree being read, and the current entry would be removed
  // during the walk.
  std::vector<std::pair<std::u16string, int32_t>> members;
  for (detail::TreeEntry e = detail::TreeFirst(sTree); e != nullptr; e = detail::TreeNext(e)) {
    members.emplace_back(e->key, e->value);
  }
  for (const auto& [key, member] : members) {
    if (!IsLive(member)) continue;
    const int32_t code = INT_Merge_ProcessMember(dTree, key, member, destination);
    if (code != 0) return code;
  }
  return 0;
}

namespace {

/// The search's result text is one process-wide record, as the library's interface describes.
std::u16string& SearchResult() {
  static std::u16string result;
  return result;
}

// An empty key fits a node of any name. Strings, numbers and booleans compare their stored text
// exactly, so a search for "1.0" does not find a number stored as "1". Arrays and objects do not
// match themselves.
bool SearchMatches(int32_t id, std::u16string_view key, std::u16string_view value) {
  if (!key.empty() && detail::KeyView(id) != key) return false;
  const JsonNode& n = NodeAt(id);
  switch (n.type) {
    case kJsonString:
    case kJsonNumber:
    case kJsonBoolean:
      return detail::TextView(n.value) == value;
    // Null is found by the word "null" in any mix of upper and lower case.
    case kJsonNull: {
      std::u16string lower(value);
      for (char16_t& c : lower) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      }
      return lower == u"null";
    }
    default:
      return false;
  }
}

// Tests the node and then walks its children, adding the path of each hit to the result with
// commas between them. In {"a":[{"b":"x"}]} the key "b" with the value "x" is found as "a[0].b".
void SearchVisit(int32_t id, const std::u16string& path, std::u16string_view key, std::u16string_view value,
                 int32_t depth) {
  if (SearchMatches(id, key, value)) {
    std::u16string& result = SearchResult();
    if (!result.empty()) result.push_back(u',');
    result += path;
  }
  JsonNode& n = NodeAt(id);
  // At the depth limit the walk goes no deeper and records no error.
  if ((n.type != kJsonObject && n.type != kJsonArray) || depth >= kJsonMaxDepth) return;
  n.onWalk = true;
  detail::ChildCursor children(n);
  if (n.type == kJsonObject) {
    for (int32_t member = 0; children.Next(member);) {
      if (!IsLive(member) || NodeAt(member).onWalk) continue;
      std::u16string childPath = path;
      if (!childPath.empty()) childPath.push_back(u'.');
      childPath += children.Key(member);
      SearchVisit(member, childPath, key, value, depth + 1);
    }
  } else {
    int64_t index = 0;
    // The index is raised in the loop header, so skipped elements still count and the paths keep
    // the true positions.
    for (int32_t element = 0; children.Next(element); ++index) {
      if (!IsLive(element) || NodeAt(element).onWalk) continue;
      SearchVisit(element, IndexPath(path, index, u""), key, value, depth + 1);
    }
  }
  NodeAt(id).onWalk = false;
}

}  // namespace

std::u16string W_JSON_Search(JsonDocHandle handle, std::u16string_view key, std::u16string_view value) {
  constexpr std::u16string_view proc = u"W_JSON_Search";
  // Cleared ahead of the checks, so a refused search does not leave the previous result standing.
  SearchResult().clear();
  const JsonTables& t = Tables();
  if (handle < 1 || handle > t.docCount || t.docInUse[static_cast<size_t>(handle)] != 1) {
    W_JSON_SetError(proc, u"Invalid document handle provided.", kJsonBadArgument);
    return u"";
  }
  const uint64_t before = detail::ErrorSerial();
  const int32_t root = W_JSON_Node_GetRootNode(handle);
  if (!IsLive(root)) {
    if (detail::ErrorSerial() == before) W_JSON_SetError(proc, u"Document has invalid root node.", kJsonInvalidNode);
    return u"";
  }
  SearchVisit(root, u"", key, value, 0);
  INT_StoreResult(SearchResult());
  return SearchResult();
}

namespace {

/// Parses a text into a temporary document, runs the reader on it and frees it again.
template <typename Reader, typename Result>
Result WithTemporaryDocument(std::u16string_view text, Result onParseFailure, Reader read) {
  const JsonDocHandle doc = W_JSON_ParseString(text);
  if (doc == 0) return onParseFailure;
  // The reader has to test the error code itself, as the code found after W_JSON_FreeHandle need
  // not be the one its reading left.
  Result result = read(doc);
  W_JSON_FreeHandle(doc);
  return result;
}

}  // namespace

// A text that cannot be parsed gives an empty string, just like an empty value at the path.
std::u16string W_JSON_QuickGetString(std::u16string_view text, std::u16string_view path) {
  std::u16string result = WithTemporaryDocument(text, std::u16string(), [&](JsonDocHandle doc) {
    return W_JSON_GetStringByPath(doc, path);
  });
  INT_StoreResult(result);
  return result;
}

// The result "0" stands for a text that cannot be parsed, a failed read and a real zero alike.
std::u16string W_JSON_QuickGetNumber(std::u16string_view text, std::u16string_view path) {
  std::u16string result = WithTemporaryDocument(text, std::u16string(u"0"), [&](JsonDocHandle doc) {
    std::u16string number = W_JSON_GetNumberByPath(doc, path);
    return W_JSON_GetLastErrorCode() != 0 ? std::u16string(u"0") : number;
  });
  INT_StoreResult(result);
  return result;
}

// Returns -1 when parsing or reading fails, and otherwise the flag as read.
int32_t W_JSON_QuickGetBoolean(std::u16string_view text, std::u16string_view path) {
  return WithTemporaryDocument(text, int32_t{-1}, [&](JsonDocHandle doc) {
    const int32_t flag = W_JSON_GetBooleanByPath(doc, path);
    return W_JSON_GetLastErrorCode() != 0 ? -1 : flag;
  });
}

int32_t W_JSON_QuickArrayLength(std::u16string_view text, std::u16string_view path) {
  return WithTemporaryDocument(text, int32_t{-1}, [&](JsonDocHandle doc) { return W_JSON_ArrayGetLength(doc, path); });
}

std::u16string W_JSON_QuickGetArrayItemString(std::u16string_view text, std::u16string_view arrayPath, int32_t index,
                                              std::u16string_view member) {
  return W_JSON_QuickGetString(text, IndexPath(arrayPath, index, member));
}

// Fills out from index 1, so three elements give four entries with out[0] empty. Returns the
// number of elements, 0 for an empty array, or -1 on failure. One element that cannot be read
// discards the values gathered so far, and out is back to its single empty entry.
int32_t W_JSON_ExtractArrayAllStrings(std::u16string_view text, std::u16string_view arrayPath,
                                      std::u16string_view member, std::vector<std::u16string>& out) {
  out.assign(1, std::u16string());
  return WithTemporaryDocument(text, int32_t{-1}, [&](JsonDocHandle doc) {
    const int32_t count = W_JSON_ArrayGetLength(doc, arrayPath);
    if (count <= 0) return count < 0 ? -1 : 0;
    out.resize(static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i < count; ++i) {
      std::u16string value = W_JSON_GetStringByPath(doc, IndexPath(arrayPath, i, member));
      if (W_JSON_GetLastErrorCode() != 0) {
        out.assign(1, std::u16string());
        return -1;
      }
      out[static_cast<size_t>(i) + 1] = std::move(value);
    }
    return count;
  });
}

// Returns the JSON text of an element that is itself an array or object, and an empty string on
// failure. Once the text is parsed, each path leads to W_JSON_FreeHandle.
std::u16string W_JSON_ExtractArrayObject(std::u16string_view text, std::u16string_view arrayPath, int32_t index) {
  constexpr std::u16string_view proc = u"W_JSON_ExtractArrayObject";
  const JsonDocHandle doc = W_JSON_ParseString(text);
  if (doc == 0) return u"";
  std::u16string result;
  const int32_t node = W_JSON_FindNodeByPath(doc, IndexPath(arrayPath, index, u""));
  if (node != 0) {
    if (node > Tables().nodeCount) {
      W_JSON_SetError(proc, u"Invalid Node ID found at specified path/index.", kJsonInvalidNode);
    } else if (NodeAt(node).type == kJsonObject || NodeAt(node).type == kJsonArray) {
      const int32_t parent = NodeAt(node).parent;
      // The element is written out with the parent -1, the value W_JSON_DuplicateHandle gives a
      // root. The real parent is put back before the document is freed.
      NodeAt(node).parent = -1;
      const uint64_t before = detail::ErrorSerial();
      result = W_JSON_Node_ToString(node, 0, 0);
      NodeAt(node).parent = parent;
      // Output written before an error is dropped, so the caller does not get a partial text.
      if (detail::ErrorSerial() != before) result.clear();
    } else {
      W_JSON_SetError(proc, u"Element at index is not an Object or Array.", kJsonWrongType);
    }
  }
  W_JSON_FreeHandle(doc);
  INT_StoreResult(result);
  return result;
}

// Takes the value's text as a comma-separated list and looks for item without regard to ASCII
// case. In the text ["Red", blue] both "red" and "BLUE" are found: the outer brackets go first,
// the parts are trimmed, and a part may stand in double quotes.
bool W_JSON_ValueListContains(JsonDocHandle handle, std::u16string_view path, std::string_view item) {
  const std::u16string value = W_JSON_GetValueAsString(handle, path);
  if (value.empty()) return false;
  auto trim = [](std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
  };
  auto upper = [](std::string s) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return s;
  };
  std::string list = trim(JSON_WideToUtf8(value));
  if (!list.empty() && list.front() == '[') list.erase(0, 1);
  if (!list.empty() && list.back() == ']') list.pop_back();
  // Trimmed a second time because blanks may have stood inside the brackets; "[ ]" ends up empty
  // and returns false.
  list = trim(list);
  if (list.empty()) return false;
  // The item is not trimmed, so one with outer blanks can match only a quoted part that has the
  // same blanks.
  const std::string wanted = upper(std::string(item));
  const std::string quoted = "\"" + wanted + "\"";
  std::vector<std::string> parts;
  INT_SplitAnsi(list, ",", parts);
  for (const std::string& part : parts) {
    const std::string candidate = upper(trim(part));
    if (candidate == wanted || candidate == quoted) return true;
  }
  return false;
}

}  // namespace velmaris
