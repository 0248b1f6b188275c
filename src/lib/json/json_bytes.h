#pragma once
// One-call operations over UTF-8 byte texts, and parsing bytes in any of several encodings.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json/json_tables.h"

namespace velmaris {

JsonDocHandle JSON_ParseA(std::string_view text);
JsonDocHandle JSON_LoadFromFileA(std::string_view path);
/// UTF-16LE (FF FE), UTF-8 with or without its mark; FE FF text is read as UTF-8 (ASCII survives).
JsonDocHandle JSON_ParseStringAuto(std::string_view bytes);
std::string JSON_ExtractValueA(std::string_view text, std::string_view path);
std::string JSON_GetStringA(JsonDocHandle handle, std::string_view path);
std::string JSON_GetNumberA(JsonDocHandle handle, std::string_view path);
int32_t JSON_GetBooleanA(JsonDocHandle handle, std::string_view path);
int32_t JSON_GetTypeA(JsonDocHandle handle, std::string_view path);
int32_t JSON_SetStringA(JsonDocHandle handle, std::string_view path, std::string_view value);
int32_t JSON_SetNumberA(JsonDocHandle handle, std::string_view path, std::string_view numberText);
int32_t JSON_SetBooleanA(JsonDocHandle handle, std::string_view path, int32_t flag);
std::string JSON_GetLastErrorA();

}  // namespace velmaris
