/*
 * Runs chats in which the local model may call tools, and sends it one image with a prompt. The
 * tool loop keeps the history as JSON text: each turn posts it with the tool list, reads the calls
 * out of the reply, runs them through the dispatcher and appends the results, until a reply has no
 * calls, a step fails or the turns run out. An image goes from file to Base64 and MIME type, then
 * into a single user message. A failing tool is reported to the model as text, whereas image
 * failures and a loop that cannot go on are recorded through LMS_SetError.
 */
#include "ai_clients/lms_tools.h"

#include <algorithm>

#include "ai_clients/lms_chat.h"
#include "ai_clients/lms_core.h"
#include "ai_clients/lms_placeholders.h"
#include "ai_clients/openai_json_document.h"
#include "lib/http/htp.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_text.h"
#include "platform/files.h"
#include "platform/private_folder.h"

namespace velmaris {
namespace {

using detail::Trim;

// The schema of a tool that takes no arguments, used when a tool brings no schema or one that
// cannot be inserted.
constexpr std::u16string_view kDefaultParameters = u"{\"type\":\"object\",\"properties\":{}}";

std::u16string Number(int64_t n) { return detail::PlainNumber(n); }

/// "[k]": the path of element k of the root array.
std::u16string Element(int64_t k) {
  std::u16string path(1, u'[');
  path += Number(k);
  path += u']';
  return path;
}
std::u16string Wide(std::string_view utf8) { return JSON_Utf8ToWide(utf8); }

// Below 1 means the default, and the top is capped: 0 gives 6, 50 gives 20. Clamping twice, as
// happens when LMS_ChatWithTools calls the loop, changes nothing because the result is already
// between 1 and 20.
int32_t ClampTurns(int32_t turns) {
  if (turns < 1) return kLmsDefaultToolTurns;
  return std::min(turns, kLmsMaxToolTurns);
}

// One accepted call in UTF-8; `arguments` is JSON text, not a parsed value.
struct ToolCall {
  std::string id;
  std::string name;
  std::string arguments;
};

/// Appends the assistant message with the accepted tool calls and one "tool" message per call; false when the
/// history cannot be kept.
bool AppendToolTurn(std::u16string& messages, const std::u16string& text, const std::vector<ToolCall>& calls) {
  const detail::AiuJsonDocument parsed(messages);
  // A history that does not parse is replaced by an empty array, so the turn continues with only
  // the messages added below.
  const detail::AiuJsonDocument empty(parsed.Handle() > 0 ? std::u16string_view() : u"[]");
  const JsonDocHandle doc = parsed.Handle() > 0 ? parsed.Handle() : empty.Handle();
  if (doc <= 0) return false;
  // The index one past the last message. With two messages in the history the assistant message
  // becomes [2] and the tool results start at [3].
  int32_t k = std::max(W_JSON_ArrayGetLength(doc, u""), 0);
  const std::u16string assistant = Element(k);
  if (W_JSON_EnsureObjectByPath(doc, assistant) != 0) return false;
  W_JSON_ObjectSetStringByPath(doc, assistant + u".role", u"assistant");
  // A reply that holds only tool calls gets no content member.
  if (!text.empty()) W_JSON_ObjectSetStringByPath(doc, assistant + u".content", text);
  W_JSON_EnsureArrayByPath(doc, assistant + u".tool_calls");
  for (size_t n = 0; n < calls.size(); ++n) {
    const std::u16string call = assistant + u".tool_calls[" + Number(static_cast<int64_t>(n)) + u"]";
    W_JSON_EnsureObjectByPath(doc, call);
    W_JSON_ObjectSetStringByPath(doc, call + u".id", Wide(calls[n].id));
    W_JSON_ObjectSetStringByPath(doc, call + u".type", u"function");
    W_JSON_ObjectSetStringByPath(doc, call + u".function.name", Wide(calls[n].name));
    // The arguments go in as a JSON string holding JSON text, the form in which the chat format
    // carries them, not as a nested object.
    W_JSON_ObjectSetStringByPath(doc, call + u".function.arguments", Wide(calls[n].arguments));
  }
  ++k;
  // The tools run here, in the order of the calls, so a false return can come after some of them
  // have already taken effect.
  for (const ToolCall& call : calls) {
    std::string result = LMS_RunToolCall(call.name, call.arguments);
    // An empty result is sent as an empty object so that each call still gets an answer with
    // content.
    if (result.empty()) result = "{}";
    const std::u16string at = Element(k);
    if (W_JSON_EnsureObjectByPath(doc, at) != 0) return false;
    W_JSON_ObjectSetStringByPath(doc, at + u".role", u"tool");
    // The id ties this result to the entry in the assistant message's tool_calls; both loops walk
    // the same `calls`, so the two sides match.
    W_JSON_ObjectSetStringByPath(doc, at + u".tool_call_id", Wide(call.id));
    W_JSON_ObjectSetStringByPath(doc, at + u".name", Wide(call.name));
    W_JSON_ObjectSetStringByPath(doc, at + u".content", Wide(result));
    ++k;
  }
  // The caller's history is replaced only here, so every false return leaves it as it was.
  messages = W_JSON_ToString(doc, 0, 0);
  return true;
}

void VisionFailure(std::string_view text) { LMS_SetError(706, text); }

// The last extension with its dot, in lower case, or empty. A dot before the last slash belongs to
// a folder: "/a.b/photo" gives "", "/a/Photo.JPG" gives ".jpg".
std::string LowerExtension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  return detail::Lower(path.substr(dot));
}

/// The converted PNG of one call; the file is removed when the call ends, and nothing else ever is.
class ConvertedImage {
 public:
  ConvertedImage() = default;
  ~ConvertedImage() {
    // An empty path means Create was not called or failed, so there is nothing to remove.
    if (!path_.empty() && GetPathKind(path_) != PathKind::Missing) RemoveFile(path_);
  }
  ConvertedImage(const ConvertedImage&) = delete;
  ConvertedImage& operator=(const ConvertedImage&) = delete;
  /// A fresh private file for the converter to write; false when none could be made.
  bool Create() {
    path_ = CreatePrivateTempFile(PrivateRunBase(), "velmaris-vision-", ".png");
    return !path_.empty();
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::u16string LMS_ChatWithTools(std::string_view selector, std::u16string_view system, std::u16string_view prompt,
                                 float temperature, int32_t maxTokens, int32_t maxTurns) {
  return LMS_ToolCallLoop(selector, LMS_SystemAndUserMessages(system, prompt), temperature, maxTokens,
                          ClampTurns(maxTurns));
}

// Returns the whole response body as JSON text, not the reply's text, because the loop needs the
// tool calls in it. Success resets the error state to code 0.
std::u16string LMS_ChatLocalRaw(std::string_view selector, std::u16string_view messages, float temperature,
                                int32_t maxTokens, std::u16string_view tools) {
  std::u16string body;
  if (!detail::LmsPostLocalChat(selector, messages, temperature, maxTokens, tools, body)) return u"";
  LMS_SetError(0, "");
  return body;
}

// `maxTurns` counts requests to the model, not tool calls: one reply may ask for several tools and
// still uses up one turn.
std::u16string LMS_ToolCallLoop(std::string_view selector, std::u16string_view messages, float temperature,
                                int32_t maxTokens, int32_t maxTurns) {
  const int32_t turns = ClampTurns(maxTurns);
  std::u16string lastText;
  std::u16string history = detail::TrimmedView(messages).empty() ? u"[]" : std::u16string(messages);
  // The tool list is built once, so a tool enabled or disabled during the loop does not change
  // what the model is offered.
  std::u16string tools = LMS_BuildToolsJson();
  if (detail::TrimmedView(tools).empty()) tools = u"[]";
  for (int32_t turn = 1; turn <= turns; ++turn) {
    const std::u16string raw = LMS_ChatLocalRaw(selector, history, temperature, maxTokens, tools);
    if (raw.empty()) return u"";
    std::vector<std::string> entries;
    std::u16string text;
    const int32_t count = LMS_AnalyzeToolCalls(raw, entries, text);
    // Remembers the latest text that came along with tool calls; it becomes the answer if the
    // turns run out.
    if (!detail::TrimmedView(text).empty()) lastText = text;
    // The body could not be parsed as a document. LMS_ReplyTextOfJson gets a last try at it, and
    // 706 is set only if that finds no text either.
    if (count < 0) {
      std::u16string reply = LMS_ReplyTextOfJson(raw);
      if (reply.empty()) LMS_SetError(706, "LM response could not be analyzed for tool calls.");
      return reply;
    }
    // No tool calls means the model has given its answer, which ends the loop.
    if (count == 0) return text.empty() ? LMS_ReplyTextOfJson(raw) : text;
    std::vector<ToolCall> calls;
    for (const std::string& entry : entries) {
      ToolCall call;
      // Entries without a function name are dropped before the history is written, so they appear
      // neither in the assistant message nor as a tool result.
      if (LMS_SplitToolCallEntry(entry, call.id, call.name, call.arguments)) calls.push_back(std::move(call));
    }
    if (!AppendToolTurn(history, text, calls)) {
      LMS_SetError(704, "Failed to maintain message history for tool loop.");
      return u"";
    }
  }
  // Out of turns: text from any earlier turn counts as success, and 707 is set only when no turn
  // brought any.
  if (!detail::TrimmedView(lastText).empty()) {
    LMS_SetError(0, "");
    return lastText;
  }
  LMS_SetError(707, "Tool-call loop reached max rounds (" + std::to_string(turns) + ").");
  return u"";
}

// Looks at the first choice only. The count always equals entries.size(), and includes calls
// without a name, which LMS_SplitToolCallEntry rejects later.
int32_t LMS_AnalyzeToolCalls(std::u16string_view raw, std::vector<std::string>& entries, std::u16string& text) {
  entries.clear();
  text.clear();
  const detail::AiuJsonDocument doc(raw);
  if (doc.Handle() <= 0) return -1;
  text = LMS_ExtractReplyText(doc.Handle());
  const int32_t n = W_JSON_ArrayGetLength(doc.Handle(), u"choices[0].message.tool_calls");
  if (n <= 0) return 0;
  entries.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const std::u16string base = u"choices[0].message.tool_calls[" + Number(i) + u"]";
    const std::u16string id = W_JSON_GetStringByPath(doc.Handle(), base + u".id");
    const std::u16string name = W_JSON_GetStringByPath(doc.Handle(), base + u".function.name");
    std::u16string arguments = W_JSON_GetStringByPath(doc.Handle(), base + u".function.arguments");
    // Arguments may arrive as a string or as a JSON object. The string form is read first, then
    // the node is serialized, and {} stands in when neither yields anything.
    if (detail::TrimmedView(arguments).empty()) {
      const int32_t node = W_JSON_GetObjectByPath(doc.Handle(), base + u".function.arguments");
      arguments = node > 0 ? W_JSON_Node_ToString(node, 0, 0) : u"{}";
    }
    if (detail::TrimmedView(arguments).empty()) arguments = u"{}";
    // The arguments must come last: they may contain '|' themselves, while the id and the name
    // must not.
    entries[static_cast<size_t>(i)] = HTP_WideToUtf8(id) + "|" + HTP_WideToUtf8(name) + "|" + HTP_WideToUtf8(arguments);
  }
  return n;
}

// Cuts at the first two bars only, so c1|find|{"q":"a|b"} gives c1, find and {"q":"a|b"}. An empty
// id is accepted, an empty name is not. False for a missing name still leaves the other parts
// filled.
bool LMS_SplitToolCallEntry(std::string_view entry, std::string& id, std::string& name, std::string& arguments) {
  id.clear();
  name.clear();
  arguments.clear();
  const std::string trimmed = Trim(entry);
  const size_t first = trimmed.find('|');
  if (first == std::string::npos) return false;
  const size_t second = trimmed.find('|', first + 1);
  if (second == std::string::npos) return false;
  id = Trim(std::string_view(trimmed).substr(0, first));
  name = Trim(std::string_view(trimmed).substr(first + 1, second - first - 1));
  arguments = Trim(std::string_view(trimmed).substr(second + 1));
  if (arguments.empty()) arguments = "{}";
  return !name.empty();
}

// Problems come back as plain text and not through the error state, because the loop passes the
// returned text to the model as the tool's result.
std::string LMS_RunToolCall(std::string_view name, std::string_view arguments) {
  if (Trim(name).empty()) return "Tool call failed: missing function name.";
  const detail::AiuJsonDocument request(u"{}");
  if (request.Handle() <= 0) return "Tool call failed: could not create request document.";
  W_JSON_ObjectSetStringByPath(request.Handle(), u"params.name", Wide(name));
  std::string args = Trim(arguments);
  if (args.empty()) args = "{}";
  // The arguments are inserted as JSON, not as a string. If they are rejected, the tool is still
  // called, with an empty object.
  if (W_JSON_SetRawJsonByPath(request.Handle(), u"params.arguments", Wide(args)) != 0) {
    W_JSON_SetRawJsonByPath(request.Handle(), u"params.arguments", u"{}");
  }
  const JsonDocHandle result = MCP_DispatchToolCall(request.Handle());
  if (result <= 0) return "Tool call failed: dispatcher returned empty payload.";
  // The first content item's text is preferred; a result without it is passed on whole as JSON.
  std::u16string text = W_JSON_GetStringByPath(result, u"content[0].text");
  if (text.empty()) text = W_JSON_ToString(result, 0, 0);
  // The result document belongs to this function and must be freed on this path, after the text
  // has been taken from it.
  W_JSON_FreeHandle(result);
  return HTP_WideToUtf8(text);
}

// Puts the built-in tools first, then the enabled registry entries, which are numbered from 1.
// Each schema document obtained here is freed here, right after it has been appended.
std::u16string LMS_BuildToolsJson() {
  const detail::AiuJsonDocument tools(u"[]");
  if (tools.Handle() <= 0) return u"[]";
  const JsonDocHandle builtin = MCP_GetBuiltinToolsDoc();
  if (builtin > 0) {
    LMS_AppendToolSchema(tools.Handle(), builtin);
    W_JSON_FreeHandle(builtin);
  }
  const int32_t registry = MCP_ToolRegistryCount();
  for (int32_t entry = 1; entry <= registry; ++entry) {
    if (MCP_IsToolEnabled(entry) == 0) continue;
    const JsonDocHandle schema = MCP_GetToolSchemaDoc(entry);
    if (schema <= 0) continue;
    LMS_AppendToolSchema(tools.Handle(), schema);
    W_JSON_FreeHandle(schema);
  }
  return W_JSON_ToString(tools.Handle(), 0, 0);
}

// Rewrites one schema into the chat format's {"type":"function","function":{...}} and appends it
// to `tools`. A schema without a name adds nothing. Both handles stay the caller's to free.
void LMS_AppendToolSchema(JsonDocHandle tools, JsonDocHandle schema) {
  if (tools <= 0 || schema <= 0) return;
  const std::u16string name = W_JSON_GetStringByPath(schema, u"name");
  if (name.empty()) return;
  const detail::AiuJsonDocument tool(u"{}");
  if (tool.Handle() <= 0) return;
  W_JSON_ObjectSetStringByPath(tool.Handle(), u"type", u"function");
  W_JSON_ObjectSetStringByPath(tool.Handle(), u"function.name", name);
  const std::u16string description = W_JSON_GetStringByPath(schema, u"description");
  if (!description.empty()) W_JSON_ObjectSetStringByPath(tool.Handle(), u"function.description", description);
  // The schema may sit under either name; "parameters" wins when both are present.
  int32_t node = W_JSON_FindNodeByPath(schema, u"parameters");
  if (node <= 0) node = W_JSON_FindNodeByPath(schema, u"inputSchema");
  const std::u16string parameters = node > 0 ? W_JSON_Node_ToString(node, 0, 0) : std::u16string(kDefaultParameters);
  if (W_JSON_SetRawJsonByPath(tool.Handle(), u"function.parameters", parameters) != 0) {
    W_JSON_SetRawJsonByPath(tool.Handle(), u"function.parameters", kDefaultParameters);
  }
  // The empty path addresses the root array. The tool goes in as serialized text, so its own
  // document is not needed afterwards.
  W_JSON_ArrayAppendRaw(tools, u"", W_JSON_ToString(tool.Handle(), 0, 0));
}

// Builds one user message with a text part and an image part, the image as a data URL such as
// "data:image/png;base64,...". The Base64 text is only tested for being blank, not decoded. Blank
// prompts and MIME types get defaults.
std::u16string LMS_VisionChatBase64(std::string_view selector, std::u16string_view prompt, std::string_view base64,
                                    std::string_view mimeType, float temperature, int32_t maxTokens) {
  if (Trim(base64).empty()) {
    VisionFailure("Vision call failed: imageBase64 is empty.");
    return u"";
  }
  std::string mime = detail::Lower(Trim(mimeType));
  if (mime.empty()) mime = "image/png";
  const std::u16string text =
      detail::TrimmedView(prompt).empty() ? u"Analyze the provided image." : std::u16string(prompt);
  const std::u16string url = Wide("data:" + mime + ";base64," + std::string(base64));
  // JsonQuoted supplies the quotes and the escaping for both values, so the literals around them
  // must not add quotes.
  const std::u16string messages = u"[{\"role\":\"user\",\"content\":[{\"type\":\"text\",\"text\":" +
                                  detail::JsonQuoted(text) + u"},{\"type\":\"image_url\",\"image_url\":{\"url\":" +
                                  detail::JsonQuoted(url) + u"}}]}]";
  return LMS_ChatLocal(selector, messages, temperature, maxTokens);
}

// If the file cannot be read, the reason is already in the error state and no request is made.
std::u16string LMS_VisionChatFile(std::string_view selector, std::u16string_view prompt, std::string_view path,
                                  float temperature, int32_t maxTokens) {
  std::string data, mime;
  if (!detail::LmsReadVisionFile(path, data, mime)) return u"";
  return LMS_VisionChatBase64(selector, prompt, data, mime, temperature, maxTokens);
}

namespace detail {
bool LmsReadVisionFile(std::string_view path, std::string& data, std::string& mime) {
  data.clear();
  mime.clear();
  const std::string source(path);
  if (Trim(source).empty()) {
    VisionFailure("Vision call failed: imageFilePath is empty.");
    return false;
  }
  if (GetPathKind(source) != PathKind::File) {
    VisionFailure("Vision call failed: image file not found: " + source);
    return false;
  }
  std::string file = source;
  // Lives to the end of the function because the converted file is still measured and encoded
  // below; a narrower scope would delete it too early.
  ConvertedImage converted;
  const std::string ext = LowerExtension(source);
  // The extension decides, not the content, so a file without one is converted as well.
  if (ext != ".png" && ext != ".jpg" && ext != ".jpeg") {
    if (!converted.Create() || IMG_ConvertToPng(source, converted.Path()) == 0) {
      VisionFailure("Vision call failed: image format '" + ext + "' is not directly supported. " +
                    "Auto-conversion to PNG failed for: " + source);
      return false;
    }
    file = converted.Path();
  }
  const int64_t size = LMS_FileSize(file);
  if (size <= 0) {
    VisionFailure("Vision call failed: could not read image file size: " + file);
    return false;
  }
  // Checked before encoding, and against the converted file where there is one. Exactly 12582912
  // bytes (12 MiB) still pass; Base64 turns them into 16777216 characters.
  if (size > kLmsVisionFileLimit) {
    VisionFailure("Vision call refused: file is too large (" + std::to_string(size) + " bytes). " +
                  "Capture a smaller image (e.g. QXTools::Screenshot with resize_fit).");
    return false;
  }
  mime = HTP_GetMimeType(file);
  if (mime.empty()) mime = "image/png";
  data = HTP_FileToBase64Encode(file);
  if (data.empty()) {
    VisionFailure("Vision call failed: could not Base64-encode file '" + file + "'. " + HTP_GetLastError());
    return false;
  }
  return true;
}

}  // namespace detail

// Failures that give a negative size become 0, so callers see unreadable and empty files alike.
int64_t LMS_FileSize(std::string_view path) {
  if (Trim(path).empty()) return 0;
  return std::max<int64_t>(ReadableFileSize(path), 0);
}

}  // namespace velmaris
