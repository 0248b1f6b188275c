#pragma once
// Single entries of the JSON tables: nodes, children, object member trees and document handles.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/containers/linked_lists.h"
#include "lib/containers/ws_ln_tre.h"
#include "lib/json/json_tables.h"

namespace velmaris {

int32_t W_JSON_Node_Create(int32_t type, int32_t parent, std::u16string_view key, std::u16string_view value);
void W_JSON_Node_AddChild(int32_t parent, int32_t child, std::u16string_view key);
int32_t INT_AddChildToObject(int32_t parent, int32_t child, std::u16string_view key);
int32_t INT_AddChildToArray(int32_t parent, int32_t child);
void W_JSON_Node_RemoveChild(int32_t parent, int32_t child);
int32_t W_JSON_Node_GetChildIDs(int32_t node, std::vector<int32_t>& ids);
int32_t W_JSON_Node_GetChildCount(int32_t node);
int32_t W_JSON_Node_GetParentID(int32_t node);
void INT_FreeNodeRecursive(int32_t node);
bool INT_EnsureNodeCapacity();
int32_t INT_FreeListMaintenance();

ContainerHandle JSON_ObjTree_GetHandle(int32_t node);
int32_t JSON_ObjTree_AddOrUpdate(ContainerHandle tree, std::u16string_view key, int32_t id);
int32_t JSON_ObjTree_Remove(ContainerHandle tree, std::u16string_view key, int32_t* removedId = nullptr);
int32_t JSON_ObjTree_FindNodeID(ContainerHandle tree, std::u16string_view key);
int32_t JSON_ObjTree_GetCount(ContainerHandle tree);
void JSON_ObjTree_GetAllKeysValues(ContainerHandle tree, std::vector<std::u16string>& keys, std::vector<int32_t>& ids,
                                   int32_t& count);
WsLnTreNode* JSON_ObjTree_First(ContainerHandle tree);
WsLnTreNode* JSON_ObjTree_Last(ContainerHandle tree);
WsLnTreNode* JSON_ObjTree_Next(const WsLnTreNode* entry);
WsLnTreNode* JSON_ObjTree_Prev(const WsLnTreNode* entry);
std::u16string JSON_ObjTree_EntryKey(const WsLnTreNode* entry);
int32_t JSON_ObjTree_EntryNodeID(const WsLnTreNode* entry);

JsonDocHandle INT_NewDocHandle(int32_t root);
void W_JSON_FreeHandle(JsonDocHandle handle);
void W_JSON_FreeAllHandles();
int32_t W_JSON_Node_GetRootNode(JsonDocHandle handle);
void W_JSON_DetachRootNode(JsonDocHandle handle);

namespace detail {

/// The document's root node when the handle is in use and the root is live, else 0 with nothing
/// recorded (W_JSON_Node_GetRootNode records why).
inline int32_t LiveRoot(JsonDocHandle handle) {
  const JsonTables& t = Tables();
  if (handle < 1 || handle > t.docCapacity || t.docInUse[static_cast<size_t>(handle)] != 1) return 0;
  const int32_t root = t.docRoot[static_cast<size_t>(handle)];
  return IsLiveNode(t, root) ? root : 0;
}

/// True when `inner` lies in the subtree of `outer` (or is `outer`); safe on shared and cyclic links.
bool SubtreeContains(int32_t outer, int32_t inner);

/// Attaches a fresh node (listed nowhere yet) under an object without the read-back check, under the
/// key exactly as given (the reader trims member names before); a member of the same name is replaced
/// and its old node freed. A key that is empty once blanks are trimmed is refused with error 1.
int32_t AttachParsedMember(int32_t object, int32_t child, std::u16string_view key);
/// Appends a fresh node (listed nowhere yet) to an array.
int32_t AttachParsedElement(int32_t array, int32_t child);

/// NewReadNode when the next id's entry is not ready at hand (or no id can be had).
int32_t NewReadNodeSlow(int32_t type, int32_t parent);
/// A node for the reader, with no texts; a container gets no tree or list, since the reader gives it its children
/// as one run. The reader tidies the text store before it starts (ReserveReadRoom), not node by node. 0 (the
/// error recorded) when no id can be had.
[[gnu::hot]] inline int32_t NewReadNode(int32_t type, int32_t parent) {
  JsonTables& t = Tables();
  // The usual case inline: a freed id (the last one freed), or the next new id, whose entry exists.
  const size_t freed = t.nodeFree.size();
  const int32_t id = freed != 0 ? t.nodeFree[freed - 1] : t.nodeCount + 1;
  if (id < 1 || id > t.nodeCapacity || static_cast<size_t>(id) >= t.nodes.size()) return NewReadNodeSlow(type, parent);
  if (freed != 0) {
    t.nodeFree.pop_back();
    // Freed ids come back in no order the processor can guess; the entry of one a few places on is asked for now.
    if (freed > 4) {
      const auto ahead = static_cast<size_t>(t.nodeFree[freed - 5]);
      if (ahead < t.nodes.size()) {
        __builtin_prefetch(&t.nodes[ahead], 1);
        __builtin_prefetch(&t.keys[ahead], 1);
      }
    }
  } else {
    t.nodeCount = id;
  }
  NoteContainerChange();
  JsonNode& n = t.nodes[static_cast<size_t>(id)];
  n = JsonNode{};  // a freed or fresh entry has no texts, so it is written whole
  n.type = static_cast<uint8_t>(type);
  n.parent = parent;
  return id;
}
/// Gives a bare object its members: fresh nodes whose keys are already in the key column, each counted as
/// held once. They are ordered by key; of members with the same name the last one read stays and the
/// others are freed. Reorders `ids`. Non-zero (the error recorded) when memory ran out.
int32_t PackMembers(int32_t object, int32_t* ids, size_t count);
/// Gives a bare array its elements in order, likewise.
int32_t PackElements(int32_t array, const int32_t* ids, size_t count);

/// Gives up a packed container's run (the node is freed or changes type); nothing for any other node.
void DropRun(JsonTables& t, JsonNode& n);
/// Turns a packed container into one with its tree or list; false (the reason recorded) when memory ran out.
bool Unpack(int32_t container);

/// The object's member tree, made from its run first when it is still packed; 0 (the reason recorded) when
/// it has none.
ContainerHandle MemberTree(int32_t object);
/// The array's element list, made from its run first when it is still packed; 0 when it has none.
ContainerHandle ElementList(int32_t array);

/// The member of a live object named `key` as JSON_ObjTree_FindNodeID finds it (0 with the reason recorded
/// when there is none), read from the run while the object is packed.
int32_t FindMember(int32_t object, std::u16string_view key);
/// The packed object's member named `key`, 0 when it has none.
int32_t PackedMember(const JsonNode& object, std::u16string_view key);
/// The packed array's element at a 0-based index the caller has checked against `count`.
inline int32_t PackedElement(const JsonNode& array, int64_t index) {
  return Tables().runs[array.run() + static_cast<size_t>(index)];
}

/// Walks the children of a container, packed or not: members in key order, elements in order. Nothing may
/// change the document while a cursor is in use.
class ChildCursor {
 public:
  explicit ChildCursor(const JsonNode& container) {
    if (container.packed) {
      at_ = container.run();
      end_ = container.run() + static_cast<uint32_t>(container.count());
    } else {
      StartCollection(container);
    }
  }
  ChildCursor() = default;

  /// The next child id, false after the last.
  bool Next(int32_t& child) {
    if (at_ < end_) {
      child = Tables().runs[at_++];
      return true;
    }
    if (entry_ != nullptr) {
      child = entry_->value;
      key_ = &entry_->key;
      entry_ = WsLnTre::Next(entry_);
      return true;
    }
    if (element_ != nullptr) {
      child = element_->value;
      element_ = element_->next;
      return true;
    }
    return false;
  }
  /// The member name of the child Next gave last (object children only), valid until a text is assigned.
  std::u16string_view Key(int32_t child) const { return key_ != nullptr ? std::u16string_view(*key_) : KeyView(child); }
  /// The child after the one Next gives next, for asking memory for it early; 0 when unknown.
  int32_t Ahead(uint32_t distance) const {
    return at_ + distance < end_ ? Tables().runs[at_ + distance] : 0;
  }

 private:
  void StartCollection(const JsonNode& container);

  uint32_t at_ = 0, end_ = 0;
  WsLnTreNode* entry_ = nullptr;
  const std::u16string* key_ = nullptr;
  LnLstNode* element_ = nullptr;
};

}  // namespace detail
}  // namespace velmaris
