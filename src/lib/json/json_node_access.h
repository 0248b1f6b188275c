#pragma once
// Node-id access, small path operations, replacing the node at a path, and the document check.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json/json_tables.h"

namespace velmaris {

int32_t W_JSON_Node_GetType(int32_t node);
std::u16string W_JSON_Node_GetName(int32_t node);
std::u16string W_JSON_GetStringByNode(int32_t node);
std::u16string JSON_Node_GetValue(int32_t node);
int32_t W_JSON_ArrayGetLengthByNode(int32_t node);
int32_t W_JSON_Node_GetArrayIndex(int32_t node);
int32_t W_JSON_GetNodeCount();
std::u16string W_JSON_GetObjectAsString(JsonDocHandle handle, std::u16string_view path);
std::u16string W_JSON_ObjectGetFirstKey(JsonDocHandle handle, std::u16string_view path);
std::u16string W_JSON_ObjectGetNextKey(JsonDocHandle handle, std::u16string_view path, std::u16string_view key);
int32_t W_JSON_ArrayGetLengthByPath(JsonDocHandle handle, std::u16string_view path);
int32_t W_JSON_FindNode(JsonDocHandle handle, std::u16string_view path);
void W_JSON_CloseDocument(JsonDocHandle handle);
int32_t W_JSON_ReplaceNode(JsonDocHandle handle, std::u16string_view path, int32_t newNode);
int32_t INT_ReplaceNode_InArray(int32_t parent, int64_t index, int32_t newNode, int32_t replaced);
int32_t INT_ReplaceNode_InObject(int32_t parent, std::u16string_view key, int32_t newNode, int32_t tree);
bool W_JSON_Validate(JsonDocHandle handle);
/// Compatibility entry: repairs nothing, clears the thread's last error and gives 0.
int32_t W_JSON_Repair(int32_t& removeOrphans, int32_t value);

}  // namespace velmaris
