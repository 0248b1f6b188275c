#pragma once
// Paths into documents (dotted "a.b[0].c" and pointer "/a/b/0" forms), the per-thread path cache,
// lookups by path, the typed getters and navigation by node id.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/json_tables.h"

namespace velmaris {

using JsonPathSegments = std::vector<detail::JsonPathSegment>;

bool INT_ValidatePathInput(std::u16string_view path);
bool INT_DetectAndSplitPath(std::u16string_view path, bool& pointer, std::vector<std::u16string>& rawSegments);
bool INT_ParsePointerSegment(std::u16string_view raw, int32_t& kind, std::u16string& key, int64_t& index);
bool INT_ProcessDotBracketSegment(std::u16string_view raw, JsonPathSegments& segments);
bool INT_StoreSegment(JsonPathSegments& segments, int32_t kind, std::u16string_view key, int64_t index);
bool INT_FinalizeArrays(std::u16string_view path, JsonPathSegments& segments);
bool INT_ParseUniversalPath_Parallel(std::u16string_view path, JsonPathSegments& segments);
void INT_SetPathCache(std::u16string_view path);
bool W_JSON_GetCachedSegments(JsonPathSegments& segments);

int32_t W_JSON_FindNodeByPath(JsonDocHandle handle, std::u16string_view path);
int32_t W_JSON_GetTypeByPath(JsonDocHandle handle, std::u16string_view path);
int32_t W_JSON_GetObjectByPath(JsonDocHandle handle, std::u16string_view path);
std::u16string W_JSON_GetStringByPath(JsonDocHandle handle, std::u16string_view path);
std::u16string W_JSON_GetNumberByPath(JsonDocHandle handle, std::u16string_view path);
int32_t W_JSON_GetBooleanByPath(JsonDocHandle handle, std::u16string_view path);
int32_t W_JSON_IsNullByPath(JsonDocHandle handle, std::u16string_view path);
std::u16string W_JSON_GetValueAsString(JsonDocHandle handle, std::u16string_view path);
int32_t W_JSON_ArrayGetLength(JsonDocHandle handle, std::u16string_view path);
int32_t W_JSON_Node_FindChildByName(int32_t node, std::u16string_view key);
int32_t W_JSON_Node_GetChildByIndex(int32_t node, int32_t index);
int32_t W_JSON_Node_GetNextSibling(int32_t node);

namespace detail {

/// The cached segments of the path (parsing it into the cache when it is new); nullptr when the
/// path does not parse. The reference stays valid until the next path is cached.
const JsonPathSegments* CachedPathSegments(std::u16string_view path);

/// The numeric value of a text read by the program's one number reader (sign, digits, point; anything
/// else stops, nothing readable is 0): numbers in reply texts.
double NumberTextValue(std::u16string_view text);
/// NumberTextValue to the nearest integer (halves to even), clamped to the 32-bit range.
int32_t RoundedNumberText(std::u16string_view text);
/// JsonNumberValue to the nearest integer (halves to even), clamped to the 32-bit range: a number token as the
/// number it is, exponent included.
int32_t RoundedJsonNumber(std::u16string_view text);
/// The value of a text the JSON number grammar accepts (exponents included), independent of the locale;
/// 0 for any other text, an infinity for a value beyond the double range.
double JsonNumberValue(std::u16string_view text);

}  // namespace detail
}  // namespace velmaris
