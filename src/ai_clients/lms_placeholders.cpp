/*
 * Keeps one in-memory settings record for each cloud client (AIO_, AID_, AIX_) behind a single
 * mutex and answers the other calls with constants. Each Initialize puts its record back to empty
 * values, so it has to run before the setters, as CloudBranch in lms_router.cpp does. The chat
 * calls send nothing: they clear the stored error and return an empty reply, which the router then
 * records as a failed call.
 */
#include "ai_clients/lms_placeholders.h"

#include <mutex>

namespace velmaris {
namespace {

// One client's settings. Only the AIO_ functions set or read retries and errorCode one by one; in
// the other two records both stay 0.
struct CloudPlaceholder {
  std::string key;
  std::string model;
  int32_t retries = 0;
  int32_t errorCode = 0;
  std::u16string errorText;
};

std::mutex g_mutex;
CloudPlaceholder g_openRouter;
CloudPlaceholder g_deepSeek;
CloudPlaceholder g_grok;

// Runs f while holding the mutex that all three records share. The getters' lambdas return by
// value, so the caller gets a copy made under the lock, not a reference into a record. The mutex
// is not recursive: f must not call anything that uses Locked again.
template <typename F>
auto Locked(F&& f) {
  const std::lock_guard<std::mutex> lock(g_mutex);
  return f();
}

}  // namespace

int32_t MCP_IsToolEnabled(int32_t) { return 0; }
JsonDocHandle MCP_GetToolSchemaDoc(int32_t) { return 0; }
JsonDocHandle MCP_GetBuiltinToolsDoc() { return 0; }
int32_t MCP_ToolRegistryCount() { return 0; }
JsonDocHandle MCP_DispatchToolCall(JsonDocHandle) { return 0; }
std::string MCP_GetConfigPath() { return ""; }
std::string MCP_ReadConfigText(std::string_view) { return ""; }
int32_t IMG_ConvertToPng(std::string_view, std::string_view) { return 0; }
std::string CFG_GetKeyValue(std::string_view, std::string_view) { return ""; }
std::string AIG_GetAPI_Key() { return ""; }

void AIO_Initialize() {
  // The trailing `, 0` makes the lambda return an int instead of a copy of the whole record that
  // would only be dropped.
  Locked([] { return g_openRouter = CloudPlaceholder{}, 0; });
}
void AIO_SetAPI_Key(std::string_view key) {
  Locked([&] { return g_openRouter.key = std::string(key), 0; });
}
std::string AIO_GetAPI_Key() {
  return Locked([] { return g_openRouter.key; });
}
void AIO_SetProvider(std::string_view) {}
void AIO_SetRetries(int32_t count) {
  Locked([&] { return g_openRouter.retries = count; });
}
int32_t AIO_GetRetries() {
  return Locked([] { return g_openRouter.retries; });
}
void AIO_SetModel(std::string_view model) {
  Locked([&] { return g_openRouter.model = std::string(model), 0; });
}
std::string AIO_GetActiveModel() {
  return Locked([] { return g_openRouter.model; });
}
void AIO_SetMaxTokens(int32_t) {}
void AIO_SetTemperature(std::string_view) {}
std::u16string AIO_ChatCompletion(std::u16string_view) {
  // Both error fields change under one lock, so no reader can see a cleared code beside an old
  // text.
  Locked([] {
    g_openRouter.errorCode = 0;
    g_openRouter.errorText.clear();
    return 0;
  });
  return u"";
}
int32_t AIO_GetLastErrorCode() {
  return Locked([] { return g_openRouter.errorCode; });
}
std::u16string AIO_GetLastError() {
  return Locked([] { return g_openRouter.errorText; });
}

void AID_Initialize() {
  Locked([] { return g_deepSeek = CloudPlaceholder{}, 0; });
}
void AID_SetAPI_Key(std::string_view key) {
  Locked([&] { return g_deepSeek.key = std::string(key), 0; });
}
std::string AID_GetAPI_Key() {
  return Locked([] { return g_deepSeek.key; });
}
void AID_SetModel(std::string_view model) {
  Locked([&] { return g_deepSeek.model = std::string(model), 0; });
}
void AID_SetMaxTokens(int32_t) {}
void AID_SetTemperature(std::string_view) {}
std::u16string AID_ChatCompletion(std::u16string_view) {
  Locked([] { return g_deepSeek.errorText.clear(), 0; });
  return u"";
}
std::u16string AID_GetLastError() {
  return Locked([] { return g_deepSeek.errorText; });
}

void AIX_Initialize() {
  Locked([] { return g_grok = CloudPlaceholder{}, 0; });
}
void AIX_SetAPI_Key(std::string_view key) {
  Locked([&] { return g_grok.key = std::string(key), 0; });
}
std::string AIX_GetAPI_Key() {
  return Locked([] { return g_grok.key; });
}
void AIX_SetModel(std::string_view model) {
  Locked([&] { return g_grok.model = std::string(model), 0; });
}
void AIX_SetMaxTokens(int32_t) {}
void AIX_SetTemperature(std::string_view) {}
std::u16string AIX_ChatCompletion(std::u16string_view) {
  Locked([] { return g_grok.errorText.clear(), 0; });
  return u"";
}
std::u16string AIX_GetLastError() {
  return Locked([] { return g_grok.errorText; });
}

}  // namespace velmaris
