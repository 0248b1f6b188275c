#pragma once
// The JSON reader: text or file to a new document.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json/json_tables.h"

namespace velmaris {

/// Deepest nesting of arrays and objects the reader accepts.
inline constexpr int32_t kJsonMaxDepth = 1000;

JsonDocHandle W_JSON_ParseString(std::u16string_view text);
/// Parses the thread's last HTTP result (refused when it is empty or an error text).
JsonDocHandle W_JSON_ParseString();
/// The given text unchanged, or without one the thread's last HTTP result; "" (error 1) when refused.
std::u16string INT_GetEffectiveJsonInput(const std::u16string* text);
JsonDocHandle W_JSON_LoadFromFile(std::u16string_view path);
bool INT_NormalizeJsonInput(std::u16string& text);
int32_t INT_ParseJsonRoot(const std::u16string& text);

// The steps of the descent, each over a text and a 1-based position that it advances.
bool W_JSON_CheckForValidStart(const std::u16string& text, int32_t& position);
void INT_SkipWhitespace(const std::u16string& text, int32_t& position);
int32_t W_JSON_ParseValue(const std::u16string& text, int32_t& position, int32_t parent);
int32_t W_JSON_ParseObject(const std::u16string& text, int32_t& position, int32_t parent);
int32_t W_JSON_ParseArray(const std::u16string& text, int32_t& position, int32_t parent);
int32_t W_JSON_ParseText(const std::u16string& text, int32_t& position, int32_t parent);
int32_t W_JSON_ParseNumber(const std::u16string& text, int32_t& position, int32_t parent);
int32_t W_JSON_ParseBoolean(const std::u16string& text, int32_t& position, int32_t parent);
int32_t W_JSON_ParseNull(const std::u16string& text, int32_t& position, int32_t parent);
std::u16string W_JSON_ParseStringRaw(const std::u16string& text, int32_t& position);
std::u16string W_JSON_ParseKey(const std::u16string& text, int32_t& position);

namespace detail {

/// Reads UTF-8 text as W_JSON_ParseString reads its wide form, without making the whole text wide first. `read`
/// is false when nothing came of it: the text needs normalizing (it holds U+0000 or U+00A0) or is empty, or the
/// reading failed. The caller then reads the wide form, which also gives a failure's message and positions.
JsonDocHandle ParseUtf8Straight(std::string_view text, bool& read);

}  // namespace detail
}  // namespace velmaris
