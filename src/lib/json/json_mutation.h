#pragma once
// Writing into documents by path: creating what is missing, converting nodes, setting values,
// grafting fragments, removing members, appending to arrays, and one-call document builders.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json_paths.h"
#include "lib/json/json_tables.h"

namespace velmaris {

/// The furthest an array is filled with nulls past its end for one index.
inline constexpr int64_t kJsonMaxArrayFill = 1000000;

int32_t W_JSON_ConvertNodeToType(int32_t node, int32_t target, std::u16string_view pathText);
int32_t W_JSON_EnsureArrayIndex(int32_t array, int64_t index);
int32_t INT_EnsureObjectMember(int32_t object, std::u16string_view key);
int32_t W_JSON_TraverseAndEnsurePath(int32_t start, const JsonPathSegments& segments);
int32_t W_JSON_EnsurePath(JsonDocHandle handle, std::u16string_view path);
int32_t W_JSON_GetNode(JsonDocHandle handle, std::u16string_view path, const int32_t* ensure = nullptr);
int32_t W_JSON_EnsureArrayByPath(JsonDocHandle handle, std::u16string_view path);
int32_t W_JSON_EnsureObjectByPath(JsonDocHandle handle, std::u16string_view path);
/// 0 for a handle of 0 or less; otherwise the root is not converted (the empty path is refused with code 16)
/// and the root node id is returned.
int32_t W_JSON_RootAsArray(JsonDocHandle handle);
int32_t W_JSON_RootAsObject(JsonDocHandle handle);
int32_t W_JSON_SetValueByPath(JsonDocHandle handle, std::u16string_view path, std::u16string_view value, int32_t type);
int32_t W_JSON_ObjectSetStringByPath(JsonDocHandle handle, std::u16string_view path, std::u16string_view text);
int32_t W_JSON_ObjectSetNumberByPath(JsonDocHandle handle, std::u16string_view path, double value);
int32_t W_JSON_ObjectSetIntegerByPath(JsonDocHandle handle, std::u16string_view path, int32_t value);
int32_t W_JSON_ObjectSetBooleanByPath(JsonDocHandle handle, std::u16string_view path, int32_t flag);
int32_t W_JSON_ObjectSetNullByPath(JsonDocHandle handle, std::u16string_view path);
int32_t W_JSON_SetRawJsonByPath(JsonDocHandle handle, std::u16string_view path, std::u16string_view rawJsonStringW);
int32_t W_JSON_ObjectRemoveKey(JsonDocHandle handle, std::u16string_view path);
std::u16string W_JSON_ObjectGetKeys(JsonDocHandle handle, std::u16string_view path);
int32_t W_JSON_ArrayAppendString(JsonDocHandle handle, std::u16string_view path, std::u16string_view text);
int32_t W_JSON_ArrayAppendNumber(JsonDocHandle handle, std::u16string_view path, double value);
int32_t W_JSON_ArrayAppendBoolean(JsonDocHandle handle, std::u16string_view path, int32_t flag);
int32_t W_JSON_ArrayAppendNull(JsonDocHandle handle, std::u16string_view path);
int32_t W_JSON_ArrayAppendRaw(JsonDocHandle handle, std::u16string_view path, std::u16string_view fragment);
JsonDocHandle W_JSON_NewObjectDocument();
JsonDocHandle W_JSON_NewDocument();
JsonDocHandle W_JSON_ObjectFromKeyValueList(std::u16string_view text);
JsonDocHandle W_JSON_ArrayFromDelimitedText(std::u16string_view text, std::u16string_view separator = u";");
JsonDocHandle W_JSON_ArrayFromStringArray(const std::vector<std::string>& utf8Texts);

namespace detail {

/// General decimal form with at most 15 significant digits ("65536", "0.5", "1E+20", "1E-16").
std::u16string GeneralNumberText(double value);
/// Fixed-point form "#.################": up to 16 rounded decimals, trailing zeros dropped.
std::u16string FixedNumberText(double value);

}  // namespace detail
}  // namespace velmaris
