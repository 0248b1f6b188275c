/*
 * Groups its calls by how the caller names the data: a document handle with a path, plain int32_t
 * node ids, or a whole JSON text with a path. The handle calls work on a document that is already
 * open, while the text calls take no handle and so leave the caller none to free. The chat reply
 * readers are built on the text group, with paths such as choices[0].message.content, where
 * indexes start at 0 in brackets and member names are joined by dots.
 */
#pragma once
// Array removal and fetching, copies, merges, search, and one-call readers over a JSON text.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/containers/container_handles.h"
#include "lib/json/json_tables.h"

namespace velmaris {

/// Longest array that the counting getters hand out.
inline constexpr int32_t Max_Nodes = 5000;

int32_t W_JSON_ArrayRemoveElement(JsonDocHandle handle, std::u16string_view path, int32_t index);
int32_t W_JSON_ArrayGetItem(JsonDocHandle handle, std::u16string_view path, int32_t index, int32_t ensure);
int32_t W_JSON_ArrayCount(int32_t first, std::u16string_view path, int32_t ensure);
int32_t W_JSON_GetArrayByPath(JsonDocHandle handle, std::u16string_view path, int32_t ensure);
int32_t W_JSON_CloneNode(int32_t source, int32_t newParent);
int32_t W_JSON_Node_DuplicateSubtree(int32_t source, int32_t newParent);
// The bool carries only success or failure; the new node's id and its type come back through the
// two reference parameters.
bool INT_Duplicate_CreateShell(int32_t source, int32_t newParent, int32_t& newId, int32_t& type);
bool DEBUG_DuplicateObjectChildren(int32_t source, int32_t destination);
bool DEBUG_DuplicateArrayChildren(int32_t source, int32_t destination);
JsonDocHandle W_JSON_DuplicateHandle(JsonDocHandle source);
int32_t W_JSON_MergeDocuments(JsonDocHandle destination, JsonDocHandle source);
int32_t INT_MergeArrays(int32_t destination, int32_t source);
int32_t INT_MergeObjects(int32_t destination, int32_t source);
bool INT_MergeArr_ValidateNodes(int32_t destination, int32_t source);
bool INT_Merge_ValidateNodes(int32_t destination, int32_t source);
bool INT_MergeArr_ProcessChild(int32_t sourceElement, int32_t destinationArray);
// Both member trees come back by reference as container handles, the form that
// INT_Merge_ProcessMember takes for its destination.
bool INT_Merge_GetTrees(int32_t destination, int32_t source, ContainerHandle& destinationTree,
                        ContainerHandle& sourceTree);
int32_t INT_Merge_ProcessMember(ContainerHandle destinationTree, std::u16string_view key, int32_t sourceMember,
                                int32_t destination);
std::u16string W_JSON_Search(JsonDocHandle handle, std::u16string_view key, std::u16string_view value);
std::u16string W_JSON_QuickGetString(std::u16string_view text, std::u16string_view path);
// The number is returned as text, so the caller picks the conversion and its rounding.
std::u16string W_JSON_QuickGetNumber(std::u16string_view text, std::u16string_view path);
int32_t W_JSON_QuickGetBoolean(std::u16string_view text, std::u16string_view path);
int32_t W_JSON_QuickArrayLength(std::u16string_view text, std::u16string_view path);
std::u16string W_JSON_QuickGetArrayItemString(std::u16string_view text, std::u16string_view arrayPath, int32_t index,
                                              std::u16string_view member);
/// Element 0 of the output stays empty; elements 1..n receive the texts.
int32_t W_JSON_ExtractArrayAllStrings(std::u16string_view text, std::u16string_view arrayPath,
                                      std::u16string_view member, std::vector<std::u16string>& out);
std::u16string W_JSON_ExtractArrayObject(std::u16string_view text, std::u16string_view arrayPath, int32_t index);
// Mixed encodings: the path is UTF-16, but item is a byte string.
bool W_JSON_ValueListContains(JsonDocHandle handle, std::u16string_view path, std::string_view item);

}  // namespace velmaris
