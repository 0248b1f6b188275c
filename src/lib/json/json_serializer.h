#pragma once
// The JSON writer: a node or a document to text, compact or indented, and to a UTF-16LE file.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json/json_tables.h"

namespace velmaris {

std::u16string W_JSON_ToString(JsonDocHandle handle, int32_t pretty, int32_t indent);
std::u16string W_JSON_Node_ToString(int32_t node, int32_t pretty, int32_t indent);
std::u16string INT_NodeToStringRecursive(int32_t node, int32_t pretty, int32_t level, std::u16string_view indentUnit);
std::u16string INT_SerializeObject(int32_t node, int32_t pretty, int32_t level, std::u16string_view indentUnit);
std::u16string INT_SerializeArray(int32_t node, int32_t pretty, int32_t level, std::u16string_view indentUnit);
std::u16string INT_SerializePrimitive(int32_t type, std::u16string_view value);
int32_t W_JSON_SaveToFile(JsonDocHandle handle, std::u16string_view path, int32_t pretty, int32_t indent);
bool W_JSON_ValidateInput(JsonDocHandle handle, std::u16string_view path);
int32_t W_JSON_GetStartingNode(JsonDocHandle handle);

}  // namespace velmaris
