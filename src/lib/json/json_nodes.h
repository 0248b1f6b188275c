#pragma once
// Single entries of the JSON tables: nodes, children, object member trees and document handles.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace detail
}  // namespace velmaris
