/*
 * Runs chat requests that may use MCP servers and picks answers out of reply texts.
 * LMS_RunToolMode chooses a route and LMS_RunToolModeOnce runs it: the local tool loop, plain
 * chat, or the native chat endpoint with /responses behind it. Both MCP routes initialise the
 * client, resolve a model, turn the servers of mcp.json into JSON, post the body and extract the
 * text. On these two routes an empty result means failure, with the reason in the client's error
 * state. The one state kept here is the replaceable config source, guarded by its own mutex.
 */
#include "ai_clients/lms_mcp.h"

#include <mutex>
#include <vector>

#include "ai_clients/lms_chat.h"
#include "ai_clients/lms_core.h"
#include "ai_clients/lms_models.h"
#include "ai_clients/lms_placeholders.h"
#include "ai_clients/lms_tools.h"
#include "ai_clients/openai_json_document.h"
#include "lib/http/htp.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_node_access.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_text.h"

namespace velmaris {
namespace {

using detail::Lower;
using detail::Trim;

// Counted in UTF-8 bytes, not characters; it keeps error texts and trace lines short when the
// server answers with a long page.
constexpr size_t kBodyExcerptBytes = 512;
constexpr std::string_view kDefaultLabel = "kestrune-mcp";
constexpr std::string_view kCheckSettings =
    "Check LM Studio settings: 'Require Authentication' and 'Allow calling servers from mcp.json'.";
constexpr std::u16string_view kFence = u"```";

// Guards gConfigSource, which is read and replaced under this lock.
std::mutex gSourceMutex;
std::function<std::string()> gConfigSource;

void Trace(int32_t level, std::string_view line) { DEBUG_Trace(level, JSON_Utf8ToWide(line)); }

std::u16string Wide(std::string_view utf8) { return JSON_Utf8ToWide(utf8); }
std::string Utf8(std::u16string_view text) { return JSON_WideToUtf8(text); }

bool Blank(std::u16string_view text) { return detail::TrimmedView(text).empty(); }

/// Blank after removing blanks, tabs, CR and LF at both ends.
bool WhiteOnly(std::u16string_view text) { return text.find_first_not_of(u" \t\r\n") == std::u16string_view::npos; }

// The source is copied under the lock and called after the lock is released. Calling it inside
// would block other threads during a file read, and would deadlock if the source itself set a new
// source, since std::mutex is not re-entrant.
std::string McpConfigText() {
  std::function<std::string()> source;
  {
    const std::lock_guard<std::mutex> lock(gSourceMutex);
    source = gConfigSource;
  }
  return source ? source() : MCP_ReadConfigText(MCP_GetConfigPath());
}

/// mcp.json's "mcpServers" object: its keys in the order the JSON library walks them, and each server's "url".
class McpServers {
 public:
  McpServers() : McpServers(McpConfigText()) {}

  const std::vector<std::u16string>& Keys() const { return keys_; }

  /// The server's "url" when it is a string, else empty. Keys are looked up as names, never as paths.
  std::u16string Url(std::u16string_view key) const {
    // Node numbers of 0 or less mean "not found", so each lookup is tested before its result is
    // used. A server entry without a string "url" gives an empty text; LMS_BuildRemoteMcpTools
    // skips such a server, while LMS_NativeMcpIntegrations still lists it because it needs the key
    // alone.
    const int32_t server = W_JSON_Node_FindChildByName(servers_, key);
    const int32_t url = server > 0 && W_JSON_Node_GetType(server) == kJsonObject
                            ? W_JSON_Node_FindChildByName(server, u"url")
                            : 0;
    return url > 0 && W_JSON_Node_GetType(url) == kJsonString ? W_JSON_GetStringByNode(url) : u"";
  }

 private:
  // Blank config text, text that does not parse and a missing or non-object "mcpServers" all end
  // the same way: no keys and no error raised, so callers see an empty server list.
  explicit McpServers(const std::string& text) : doc_(Trim(text).empty() ? u"" : HTP_Utf8ToWide(text)) {
    if (doc_.Handle() <= 0 || W_JSON_GetTypeByPath(doc_.Handle(), u"mcpServers") != kJsonObject) return;
    servers_ = W_JSON_FindNodeByPath(doc_.Handle(), u"mcpServers");
    // An empty key is the end mark of the walk.
    for (std::u16string key = W_JSON_ObjectGetFirstKey(doc_.Handle(), u"mcpServers"); !key.empty();
         key = W_JSON_ObjectGetNextKey(doc_.Handle(), u"mcpServers", key)) {
      keys_.push_back(key);
    }
  }

  // Owns the parsed document. servers_ is a node number inside it, so it has meaning only as long
  // as this member lives.
  detail::AiuJsonDocument doc_;
  int32_t servers_ = 0;
  std::vector<std::u16string> keys_;
};

/// The temperature rule of both MCP bodies: 0 or less is sent as 0.7, else at most three decimals.
double TemperatureValue(float temperature) {
  // Going through decimal text keeps float noise out of the body: 0.7f widened directly to double
  // is about 0.69999999, while its text "0.7" is read back as 0.7. Because 0 counts as "not set",
  // a caller cannot ask for temperature 0 here.
  return detail::JsonNumberValue(Wide(temperature <= 0 ? "0.7" : LMS_TemperatureText(temperature)));
}

/// The first 512 bytes of the reply's UTF-8 form, never cutting a character.
std::string BodyExcerpt(std::u16string_view reply) {
  std::string bytes = Utf8(reply);
  if (bytes.size() <= kBodyExcerptBytes) return bytes;
  // Bytes of the form 10xxxxxx continue a character, so the cut moves back until it stands on a
  // first byte. With a three-byte character at offsets 511 to 513, offset 512 is a continuation
  // byte, the cut moves to 511 and the whole character is left out.
  size_t end = kBodyExcerptBytes;
  while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
  return bytes.substr(0, end);
}

std::string HttpErrorText(int32_t status, std::string_view url, std::u16string_view reply) {
  return "HTTP Error " + detail::PaddedNumber(static_cast<long long>(status)) + " from " + std::string(url) + ": " + detail::LastErrorWithoutStamp() +
         " | Body: " + BodyExcerpt(reply);
}

/// The resolved primary model, or empty with code 705 set.
std::string ResolveModel(std::string_view selector) {
  // The fallback model is dropped, as the MCP calls make a single attempt with a single model. The
  // name is returned untrimmed, so callers test it with Trim as well.
  std::string primary, fallback;
  LMS_ResolveModelSelection(selector, false, primary, fallback);
  if (Trim(primary).empty()) LMS_SetError(705, "No currently loaded model available.");
  return primary;
}

std::string ResponsesUrl() { return LMS_GetBaseUrl() + "/responses"; }

/// Drops one leading CR LF, or else one leading LF.
std::u16string DropLeadingLineBreak(std::u16string text) {
  if (text.rfind(u"\r\n", 0) == 0) return text.substr(2);
  if (!text.empty() && text.front() == u'\n') return text.substr(1);
  return text;
}

}  // namespace

namespace detail {
// An empty function brings back reading the config file. A call that has already copied the old
// source finishes with that one.
void LmsSetMcpConfigSource(std::function<std::string()> source) {
  const std::lock_guard<std::mutex> lock(gSourceMutex);
  gConfigSource = std::move(source);
}
}  // namespace detail

// Unknown numbers are named "none", which agrees with LMS_RunToolMode running them as mode 0.
std::string LMS_ToolModeName(LmsToolMode mode) {
  switch (mode) {
    case 1: return "local_only";
    case 2: return "remote_only";
    case 3: return "prefer_local_then_remote";
    case 4: return "prefer_remote_then_local";
    default: return "none";
  }
}

std::string LMS_RemoteServerLabel(std::string_view label) {
  std::string trimmed = Trim(label);
  return trimmed.empty() ? std::string(kDefaultLabel) : trimmed;
}

// The whole address is lower-cased, so the ending test and the duplicate test do not depend on
// letter case. The localhost spelling is mapped to the default address so that both spellings
// count as one server.
std::string LMS_NormalizeMcpUrl(std::string_view url) {
  std::string normal = Lower(Trim(url));
  if (normal.empty() || normal == "http://localhost:5555/mcp") return std::string(kLmsDefaultMcpUrl);
  return normal;
}

// Tests the normalised form, so a blank address is judged as the default one. A refusal leaves
// code 708 in the error state; success leaves the error state untouched.
bool LMS_CheckRemoteMcpUrl(std::string_view url) {
  const std::string normal = LMS_NormalizeMcpUrl(url);
  const std::string ending = normal.size() >= 4 ? normal.substr(normal.size() - 4) : normal;
  if (ending == "/sse") {
    LMS_SetError(708, "LM Studio remote MCP advanced mode rejects /sse URLs. Use http://127.0.0.1:5555/mcp instead.");
    return false;
  }
  if (ending != "/mcp") {
    LMS_SetError(708, "LM Studio remote MCP advanced mode requires an /mcp endpoint. Current value: " + normal);
    return false;
  }
  return true;
}

// Compares whole lines, so "a|x" is not found in a list that holds "a|xy". The list ends in CR LF,
// which makes its last line empty; an empty key would therefore match.
bool LMS_LineListContains(std::string_view list, std::string_view key) {
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = list.find("\r\n", start);
    if (list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start) == key) return true;
    if (end == std::string_view::npos) return false;
    start = end + 2;
  }
  return false;
}

// Adds one server to the array behind `tools`. The caller owns `count` and `seen` and passes the
// same two for the whole array; they change only after the append has succeeded, so they stay in
// step with its contents. False covers a blank label or address, a refused address, a duplicate
// and a failed JSON step.
bool LMS_AddRemoteMcpTool(JsonDocHandle tools, int32_t& count, std::string& seen, std::string_view label,
                          std::string_view url, std::u16string_view allowedTools) {
  const std::string name = Trim(label);
  const std::string address = Trim(url);
  if (name.empty() || address.empty() || !LMS_CheckRemoteMcpUrl(address)) return false;
  const std::string key = Lower(name) + "|" + Lower(address);
  if (LMS_LineListContains(seen, key)) return false;
  // The entry is built on its own and appended whole, so a failed step leaves nothing in the array.
  const detail::AiuJsonDocument entry(u"{}");
  if (entry.Handle() <= 0) return false;
  W_JSON_ObjectSetStringByPath(entry.Handle(), u"type", u"mcp");
  W_JSON_ObjectSetStringByPath(entry.Handle(), u"server_label", HTP_Utf8ToWide(name));
  W_JSON_ObjectSetStringByPath(entry.Handle(), u"server_url", HTP_Utf8ToWide(address));
  // The allowed tools go in as raw JSON and not as a string. Blank text leaves the field out; text
  // that cannot be set as JSON drops the entry.
  if (!Blank(allowedTools) &&
      W_JSON_SetRawJsonByPath(entry.Handle(), u"allowed_tools", detail::TrimmedView(allowedTools)) != 0) {
    return false;
  }
  if (W_JSON_ArrayAppendRaw(tools, u"", W_JSON_ToString(entry.Handle(), 0, 0)) != 0) return false;
  seen += key + "\r\n";
  ++count;
  return true;
}

// The caller's server goes in first, so an mcp.json entry with the same label and address is the
// one dropped as a duplicate. The allowed tools apply to each server alike, so a value that cannot
// be set as JSON refuses them all and gives an empty result. A server skipped for its address
// leaves code 708 behind even when others were added; LMS_RemoteMcpChatCompletion overwrites it
// with its own outcome.
std::u16string LMS_BuildRemoteMcpTools(std::string_view label, std::string_view url,
                                       std::u16string_view allowedTools) {
  const detail::AiuJsonDocument tools(u"[]");
  if (tools.Handle() <= 0) return u"";
  int32_t count = 0;
  std::string seen;
  LMS_AddRemoteMcpTool(tools.Handle(), count, seen, LMS_RemoteServerLabel(label), LMS_NormalizeMcpUrl(url),
                       allowedTools);
  const McpServers servers;
  for (const std::u16string& key : servers.Keys()) {
    const std::u16string serverUrl = servers.Url(key);
    if (Blank(serverUrl)) continue;
    LMS_AddRemoteMcpTool(tools.Handle(), count, seen, HTP_WideToUtf8(key),
                         LMS_NormalizeMcpUrl(HTP_WideToUtf8(serverUrl)), allowedTools);
  }
  return count > 0 ? W_JSON_ToString(tools.Handle(), 0, 0) : u"";
}

// Keys that differ only in letter case or outer blanks count as one, and the first spelling stays:
// "Files", " files " and "git" give ["mcp/Files","mcp/git"] and the names "Files, git". The names
// serve the caller's trace line.
std::u16string LMS_NativeMcpIntegrations(std::string& names) {
  names.clear();
  const detail::AiuJsonDocument integrations(u"[]");
  if (integrations.Handle() <= 0) return u"";
  std::vector<std::string> taken;
  const McpServers servers;
  for (const std::u16string& rawKey : servers.Keys()) {
    const std::string key = Trim(HTP_WideToUtf8(rawKey));
    bool repeated = false;
    for (const std::string& other : taken) repeated = repeated || Lower(other) == Lower(key);
    if (key.empty() || repeated) continue;
    // A key that could not be appended is left out of `names` and `taken` too, so both describe
    // exactly what the array holds.
    if (W_JSON_ArrayAppendString(integrations.Handle(), u"", HTP_Utf8ToWide("mcp/" + key)) != 0) continue;
    names += (taken.empty() ? "" : ", ") + key;
    taken.push_back(key);
  }
  return taken.empty() ? u"" : W_JSON_ToString(integrations.Handle(), 0, 0);
}

// The raw JSON fields, the integrations and a JSON input, are the steps that caller text can make
// fail; either failure gives an empty body, which LMS_NativeMcpChatCompletion reports as code 704.
std::u16string LMS_BuildNativeChatBody(std::string_view model, std::u16string_view input, float temperature,
                                       std::string_view previousResponseId, int32_t inputIsJson,
                                       std::u16string_view integrations) {
  const detail::AiuJsonDocument body(u"{}");
  if (body.Handle() <= 0) return u"";
  const JsonDocHandle h = body.Handle();
  W_JSON_ObjectSetStringByPath(h, u"model", HTP_Utf8ToWide(model));
  W_JSON_ObjectSetNumberByPath(h, u"temperature", TemperatureValue(temperature));
  // Streaming is off because the reply is parsed as one complete JSON document.
  W_JSON_ObjectSetBooleanByPath(h, u"stream", 0);
  W_JSON_ObjectSetBooleanByPath(h, u"store", 1);
  // With the flag set, `input` must be valid JSON and is inserted as it stands; otherwise it is
  // plain text and the JSON library stores it as a string.
  if (inputIsJson != 0) {
    if (W_JSON_SetRawJsonByPath(h, u"input", input) != 0) return u"";
  } else {
    W_JSON_ObjectSetStringByPath(h, u"input", input);
  }
  const std::string previous = Trim(previousResponseId);
  if (!previous.empty()) W_JSON_ObjectSetStringByPath(h, u"previous_response_id", HTP_Utf8ToWide(previous));
  if (W_JSON_SetRawJsonByPath(h, u"integrations", integrations) != 0) return u"";
  return W_JSON_ToString(h, 0, 0);
}

// Here `input` must be JSON in any case, with no plain-text form as in LMS_BuildNativeChatBody.
// Blank tools leave the field out; an input or tools text that cannot be set as JSON gives an
// empty body.
std::u16string LMS_BuildResponsesBody(std::string_view model, std::u16string_view input, float temperature,
                                      int32_t maxTokens, std::u16string_view tools) {
  const detail::AiuJsonDocument body(u"{}");
  if (body.Handle() <= 0) return u"";
  const JsonDocHandle h = body.Handle();
  W_JSON_ObjectSetStringByPath(h, u"model", HTP_Utf8ToWide(model));
  W_JSON_ObjectSetNumberByPath(h, u"temperature", TemperatureValue(temperature));
  // A limit of 0 or less counts as not set and is sent as 100.
  W_JSON_ObjectSetNumberByPath(h, u"max_tokens", maxTokens > 0 ? maxTokens : 100);
  W_JSON_ObjectSetBooleanByPath(h, u"stream", 0);
  if (W_JSON_SetRawJsonByPath(h, u"input", input) != 0) return u"";
  if (!Blank(tools) && W_JSON_SetRawJsonByPath(h, u"tools", tools) != 0) return u"";
  return W_JSON_ToString(h, 0, 0);
}

bool LMS_PostNativeChat(std::u16string_view body, int32_t& status, std::u16string& reply) {
  return detail::LmsPostJson(LMS_NativeChatUrl(), body, status, reply);
}

bool LMS_PostResponses(std::u16string_view body, int32_t& status, std::u16string& reply) {
  return detail::LmsPostJson(ResponsesUrl(), body, status, reply);
}

// The last usable text wins, so with a message "A", a tool call and a message "B" the result is
// "B". Within one item, "content" is read after "text" and so takes precedence over it.
std::u16string LMS_NativeChatReplyText(std::u16string_view reply) {
  if (Blank(reply)) return u"";
  const detail::AiuJsonDocument doc(reply);
  if (doc.Handle() <= 0) return u"";
  const JsonDocHandle h = doc.Handle();
  std::u16string result;
  // Ignoring white-only text keeps a trailing part made of line breaks from replacing a real
  // answer found before it.
  const auto consider = [&](std::u16string text) {
    if (!WhiteOnly(text)) result = std::move(text);
  };
  const auto typeOf = [&](const std::u16string& path) {
    return Lower(Trim(HTP_WideToUtf8(W_JSON_GetStringByPath(h, path + u".type"))));
  };
  const int32_t items = W_JSON_GetTypeByPath(h, u"output") == kJsonArray ? W_JSON_ArrayGetLength(h, u"output") : 0;
  for (int32_t i = 0; i < items; ++i) {
    const std::u16string item = u"output[" + detail::PlainNumber(i) + u"]";
    const std::string type = typeOf(item);
    // Items of other types, such as reasoning or tool calls, are not the answer. An item without a
    // type is read as a message.
    if (!type.empty() && type != "message") continue;
    consider(W_JSON_GetStringByPath(h, item + u".text"));
    const int32_t contentType = W_JSON_GetTypeByPath(h, item + u".content");
    if (contentType == kJsonString) consider(W_JSON_GetStringByPath(h, item + u".content"));
    if (contentType != kJsonArray) continue;
    const int32_t parts = W_JSON_ArrayGetLength(h, item + u".content");
    for (int32_t j = 0; j < parts; ++j) {
      const std::u16string part = item + u".content[" + detail::PlainNumber(j) + u"]";
      const std::string partType = typeOf(part);
      if (partType == "text" || partType == "output_text" || partType.empty()) {
        consider(W_JSON_GetStringByPath(h, part + u".text"));
      }
    }
  }
  // Two other reply shapes are tried, in this order, when the output list gave nothing.
  if (result.empty()) consider(W_JSON_GetStringByPath(h, u"content[0].text"));
  if (result.empty()) consider(W_JSON_GetStringByPath(h, u"message.content"));
  return result;
}

// "id" is preferred and "response_id" is read when it is missing or blank. An empty result means
// no id was found; LMS_BuildNativeChatBody then leaves out "previous_response_id" when given that
// value.
std::string LMS_NativeChatResponseId(std::u16string_view reply) {
  const detail::AiuJsonDocument doc(Blank(reply) ? u"" : reply);
  if (doc.Handle() <= 0) return "";
  std::string id = Trim(HTP_WideToUtf8(W_JSON_GetStringByPath(doc.Handle(), u"id")));
  if (id.empty()) id = Trim(HTP_WideToUtf8(W_JSON_GetStringByPath(doc.Handle(), u"response_id")));
  return id;
}

// Each failure returns an empty text with its own code: 705 no model, 708 no servers, 704 no body,
// 703 HTTP failure, 706 no answer text. The servers come from mcp.json alone.
std::u16string LMS_NativeMcpChatCompletion(std::string_view selector, std::u16string_view input, float temperature,
                                           int32_t /*maxTokens: the native API takes no token limit here*/,
                                           std::string_view previousResponseId, int32_t inputIsJson) {
  // Must come first, because the model lookup and the endpoint address rely on the client's
  // settings.
  LMS_EnsureInitialized();
  const std::string model = ResolveModel(selector);
  if (Trim(model).empty()) return u"";
  std::string names;
  const std::u16string integrations = LMS_NativeMcpIntegrations(names);
  if (integrations.empty()) {
    LMS_SetError(708,
                 "LM Studio tools unavailable: no MCP integrations were found in mcp.json. Check LM Studio Server "
                 "settings for 'Allow calling servers from mcp.json' and 'Require Authentication'.");
    return u"";
  }
  const std::u16string body =
      LMS_BuildNativeChatBody(model, input, temperature, previousResponseId, inputIsJson, integrations);
  if (body.empty()) {
    LMS_SetError(704, "Failed to create LM Studio native /api/v1/chat payload.");
    return u"";
  }
  const std::string url = LMS_NativeChatUrl();
  Trace(2, "LMS_NativeMcpChatCompletion: model=" + model + ", endpoint=" + url + ", integrations=" + names +
               ", previous_response_id=" + Trim(previousResponseId));
  int32_t status = 0;
  std::u16string reply;
  if (!LMS_PostNativeChat(body, status, reply)) {
    Trace(1, "LMS_NativeMcpChatCompletion: HTTP FAILED status=" + std::to_string(status) +
                 " body=" + BodyExcerpt(reply));
    LMS_SetError(703, HttpErrorText(status, url, reply) + " | " + std::string(kCheckSettings));
    return u"";
  }
  Trace(2, "LMS_NativeMcpChatCompletion: HTTP OK status=" + std::to_string(status));
  std::u16string text = LMS_NativeChatReplyText(reply);
  if (Blank(text)) {
    LMS_SetError(706, "LM Studio /api/v1/chat returned no assistant text. " + std::string(kCheckSettings));
    return u"";
  }
  // Clears the record at the very end, so that a failure noted by an earlier step or call is not
  // taken for the outcome of this one.
  LMS_SetError(0, "");
  return text;
}

// Sends the servers themselves, with label and address, to /responses, whereas the native route
// sends names from mcp.json. Every exit writes the error state, so this call replaces whatever the
// native route recorded before it.
std::u16string LMS_RemoteMcpChatCompletion(std::string_view selector, std::u16string_view input, float temperature,
                                           int32_t maxTokens, std::string_view label, std::string_view url,
                                           std::u16string_view allowedTools) {
  LMS_EnsureInitialized();
  const std::string serverLabel = LMS_RemoteServerLabel(label);
  const std::string serverUrl = LMS_NormalizeMcpUrl(url);
  // Checked before the model is resolved, so a wrong address fails without any model lookup.
  if (!LMS_CheckRemoteMcpUrl(serverUrl)) return u"";
  const std::string model = ResolveModel(selector);
  if (Trim(model).empty()) return u"";
  const std::u16string tools = LMS_BuildRemoteMcpTools(serverLabel, serverUrl, allowedTools);
  if (tools.empty()) {
    LMS_SetError(704, "Failed to build LM Studio remote MCP tools JSON.");
    return u"";
  }
  const std::u16string body = LMS_BuildResponsesBody(model, input, temperature, maxTokens, tools);
  if (body.empty()) {
    LMS_SetError(704, "Failed to create LM Studio /v1/responses payload.");
    return u"";
  }
  Trace(2, "LMS_RemoteMcpChatCompletion: endpoint=" + ResponsesUrl() + ", server_label=" + serverLabel +
               ", server_url=" + serverUrl);
  int32_t status = 0;
  std::u16string reply;
  if (!LMS_PostResponses(body, status, reply)) {
    LMS_SetError(703, HttpErrorText(status, ResponsesUrl(), reply));
    return u"";
  }
  std::u16string text = LMS_ExtractResponsesText(reply);
  if (Blank(text)) {
    LMS_SetError(706, "LM Studio /v1/responses returned no output_text content for remote MCP call.");
    return u"";
  }
  LMS_SetError(0, "");
  return text;
}

// Runs one route without switching between local and remote. Numbers other than 1 and 2 end in
// plain chat, so modes 3 and 4 have to be split up by LMS_RunToolMode first.
std::u16string LMS_RunToolModeOnce(LmsToolMode mode, std::string_view model, std::u16string_view input,
                                   float temperature, int32_t maxTokens, std::string_view label, std::string_view url,
                                   std::u16string_view allowedTools) {
  const std::string chatUrl = LMS_GetBaseUrl() + "/chat/completions";
  if (mode == 1) {
    Trace(2, "LMS advanced chat: mode=local_only endpoint=" + chatUrl);
    return LMS_ToolCallLoop(model, input, temperature, maxTokens, kLmsDefaultToolTurns);
  }
  if (mode == 2) {
    Trace(2, "LMS advanced chat: mode=remote_only preferring native endpoint=" + LMS_NativeChatUrl() +
                 ", fallback=" + ResponsesUrl() + ", server_label=" + std::string(label) +
                 ", server_url=" + std::string(url));
    // The input is passed as JSON (last argument 1) with no previous response, so both remote
    // attempts need the same JSON input. Label, address and allowed tools play no part until the
    // /responses attempt.
    std::u16string reply = LMS_NativeMcpChatCompletion(model, input, temperature, maxTokens, "", 1);
    if (!Blank(reply)) return reply;
    Trace(4, "LMS advanced chat: native MCP path returned empty result, falling back to /v1/responses.");
    return LMS_RemoteMcpChatCompletion(model, input, temperature, maxTokens, label, url, allowedTools);
  }
  Trace(2, "LMS advanced chat: mode=none endpoint=" + chatUrl);
  return LMS_ChatLocal(model, input, temperature, maxTokens);
}

// Modes 3 and 4 run two routes in turn, and the second starts only when the first gave a blank
// reply. Other numbers outside 0 to 2 run as mode 0.
std::u16string LMS_RunToolMode(LmsToolMode mode, std::string_view model, std::u16string_view input,
                               float temperature, int32_t maxTokens, std::string_view label, std::string_view url,
                               std::u16string_view allowedTools) {
  if (mode != 3 && mode != 4) {
    const LmsToolMode once = mode >= 0 && mode <= 2 ? mode : 0;
    return LMS_RunToolModeOnce(once, model, input, temperature, maxTokens, label, url, allowedTools);
  }
  const LmsToolMode first = mode == 3 ? 1 : 2;
  std::u16string reply = LMS_RunToolModeOnce(first, model, input, temperature, maxTokens, label, url, allowedTools);
  if (!Blank(reply)) return reply;
  // Taken from the thread's own record, since other threads may write the process-wide one
  // meanwhile, and taken before the second route overwrites it.
  const LmsErrorState kept = LMS_GetThreadErrorState();
  Trace(4, mode == 3 ? "LMS advanced chat: local_only returned empty result, switching to remote_only."
                     : "LMS advanced chat: remote_only returned empty result, switching to local_only.");
  // 3 - first swaps the routes: 1 becomes 2 and 2 becomes 1.
  reply = LMS_RunToolModeOnce(3 - first, model, input, temperature, maxTokens, label, url, allowedTools);
  // If the second route also gives nothing and leaves no error text, the first route's error is
  // put back, so the caller still learns a reason.
  if (Blank(reply) && Trim(LMS_GetThreadErrorState().text).empty()) LMS_SetError(kept.code, kept.text);
  return reply;
}

// Finds the n-th opening mark, counting from 1, and returns what follows up to the next closing
// mark. For "<a>1</a><a>2</a>" and n = 2 the second "<a>" is at 8, the content starts at 11, the
// close is at 12, and the result is "2". Too few openings give an empty text.
std::u16string LMS_TextBetween(std::u16string_view text, std::u16string_view open, std::u16string_view close,
                               int32_t n) {
  if (text.empty() || open.empty() || close.empty()) return u"";
  if (n <= 0) n = 1;
  size_t at = text.find(open);
  for (int32_t k = 1; k < n && at != std::u16string_view::npos; ++k) at = text.find(open, at + open.size());
  if (at == std::u16string_view::npos) return u"";
  const size_t start = at + open.size();
  // Without a closing mark the content runs to the end of the text, so a reply cut off in
  // mid-block still yields its content.
  const size_t end = text.find(close, start);
  const std::u16string_view content =
      text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start);
  return std::u16string(detail::TrimmedView(content));
}

std::u16string LMS_ExtractFencedBlock(std::u16string_view text, std::string_view language, int32_t n) {
  const std::u16string word = HTP_Utf8ToWide(Trim(language));
  const std::u16string open = std::u16string(kFence) + word;
  std::u16string result = LMS_TextBetween(text, open, kFence, n);
  // A second search demands a line break right after the language word. In a text with
  // "```json```" followed by a real json block, the first search stops at the empty pair, and this
  // one passes over it and finds the block.
  if (result.empty() && !word.empty()) result = LMS_TextBetween(text, open + u"\r\n", kFence, n);
  return DropLeadingLineBreak(std::move(result));
}

std::u16string LMS_ExtractTagContent(std::u16string_view text, std::string_view tag, int32_t n) {
  const std::u16string name = HTP_Utf8ToWide(Trim(tag));
  return LMS_TextBetween(text, u"<" + name + u">", u"</" + name + u">", n);
}

// The mode word is matched with its letter case. "auto" goes from the most specific form to the
// loosest: a json fence, any fence, then the answer, response and result tags.
std::u16string LMS_ExtractAnswer(std::u16string_view text, std::string_view mode) {
  const std::string word = Trim(mode);
  const auto fenced = [&](std::string_view language) { return LMS_ExtractFencedBlock(text, language, 1); };
  const auto tagged = [&](std::string_view tag) { return LMS_ExtractTagContent(text, tag, 1); };
  std::u16string answer;
  if (word == "auto" || word.empty()) {
    answer = fenced("json");
    if (answer.empty()) answer = fenced("");
    if (answer.empty()) answer = tagged("answer");
    if (answer.empty()) answer = tagged("response");
    if (answer.empty()) answer = tagged("result");
  } else if (word == "code") {
    answer = fenced("");
  } else if (word == "xml") {
    answer = tagged("answer");
    if (answer.empty()) answer = tagged("response");
  }
  // An unknown mode word, or a known one that found nothing, gives the whole trimmed text, so the
  // result is empty only when there is no text to return.
  if (answer.empty()) answer = std::u16string(detail::TrimmedView(text));
  return answer;
}

}  // namespace velmaris
