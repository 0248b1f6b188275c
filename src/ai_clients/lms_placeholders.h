#pragma once
// Modules the local model-server client is written against that do no work here: the tool server, the image
// converter, the configuration key store, the Gemini key and the OpenRouter, DeepSeek and Grok/Groq clients. They
// accept every call, keep the settings that have a getter and give fixed "nothing" results.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/json/json_tables.h"

namespace velmaris {

int32_t MCP_IsToolEnabled(int32_t index);
JsonDocHandle MCP_GetToolSchemaDoc(int32_t entry);
JsonDocHandle MCP_GetBuiltinToolsDoc();
/// The highest entry number of the tool registry; 0 while it holds no tools.
int32_t MCP_ToolRegistryCount();
JsonDocHandle MCP_DispatchToolCall(JsonDocHandle request);
std::string MCP_GetConfigPath();
std::string MCP_ReadConfigText(std::string_view path);
int32_t IMG_ConvertToPng(std::string_view source, std::string_view target);
std::string CFG_GetKeyValue(std::string_view key, std::string_view fallbackKey);
std::string AIG_GetAPI_Key();

void AIO_Initialize();
void AIO_SetAPI_Key(std::string_view key);
std::string AIO_GetAPI_Key();
void AIO_SetProvider(std::string_view preferencesJson);
void AIO_SetRetries(int32_t count);
int32_t AIO_GetRetries();
void AIO_SetModel(std::string_view model);
std::string AIO_GetActiveModel();
void AIO_SetMaxTokens(int32_t count);
void AIO_SetTemperature(std::string_view temperature);
std::u16string AIO_ChatCompletion(std::u16string_view request);
int32_t AIO_GetLastErrorCode();
std::u16string AIO_GetLastError();

void AID_Initialize();
void AID_SetAPI_Key(std::string_view key);
std::string AID_GetAPI_Key();
void AID_SetModel(std::string_view model);
void AID_SetMaxTokens(int32_t count);
void AID_SetTemperature(std::string_view temperature);
std::u16string AID_ChatCompletion(std::u16string_view request);
std::u16string AID_GetLastError();

void AIX_Initialize();
void AIX_SetAPI_Key(std::string_view key);
std::string AIX_GetAPI_Key();
void AIX_SetModel(std::string_view model);
void AIX_SetMaxTokens(int32_t count);
void AIX_SetTemperature(std::string_view temperature);
std::u16string AIX_ChatCompletion(std::u16string_view request);
std::u16string AIX_GetLastError();

}  // namespace velmaris
