/*
 * Turns the JSON text of a service reply into the calling thread's last result, which the getters
 * at the end copy out. Each analysis resets its fields, lets OpenReply parse the text and pick out
 * error objects, reads its own members, and on success ends in FinishSuccess. A structural failure
 * records an error and resets the fields again, so no half-read reply stays visible. The JSON
 * calls report through a shared last error, which has to be tested before the next JSON call.
 */
#include "ai_clients/openai_reply.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "ai_clients/openai_json_document.h"
#include "ai_clients/openai_options.h"
#include "ai_clients/openai_settings.h"
#include "lib/containers/numeric_text.h"
#include "lib/http/htp_clipboard.h"
#include "lib/http/htp_text.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_serializer.h"
#include "platform/clipboard.h"

namespace velmaris {
namespace {

// Compared with the size of the wide content, so it counts UTF-16 units: 524288 units are still
// copied, 524289 are not.
constexpr size_t kClipboardLimit = 524288;
constexpr int32_t kPathNotResolved = 2;

AiuLastResult& R() { return detail::AiuThreadResult(); }

std::string Utf8(std::u16string_view text) { return HTP_WideToUtf8(text); }
std::string JsonError() { return Utf8(W_JSON_GetLastError()); }
// A path that leads nowhere (code 2) is not a failure here; callers treat the member as absent and
// decide themselves whether that matters.
bool JsonFailed() { return W_JSON_GetLastErrorCode() != 0 && W_JSON_GetLastErrorCode() != kPathNotResolved; }

// Counts blanks plus one, not real words: "one two" gives 2, the same words with two blanks
// between them give 3, and a line break separates nothing.
int32_t WordCount(std::u16string_view content) {
  const std::string text = Utf8(content);
  if (text.empty()) return 0;
  int32_t fields = 1;
  for (char c : text) fields += c == ' ' ? 1 : 0;
  return fields;
}

/// A token count: the rounded number at `path`, 0 when absent, -1 when the read fails otherwise.
int32_t TokenCount(JsonDocHandle doc, std::u16string_view path) {
  const std::u16string text = W_JSON_GetNumberByPath(doc, path);
  if (JsonFailed()) return -1;
  return static_cast<int32_t>(std::lround(detail::JsonNumberValue(text)));
}

// The three reads are independent: a failing one stores -1 for its own count and leaves the others
// usable.
void ReadTokens(JsonDocHandle doc) {
  R().PromptTokens = TokenCount(doc, u"usage.prompt_tokens");
  R().CompletionTokens = TokenCount(doc, u"usage.completion_tokens");
  R().TotalTokens = TokenCount(doc, u"usage.total_tokens");
}

// Keeps the wide and UTF-8 forms in step. The conversion comes first because `content` cannot be
// relied on after the move.
void SetContent(std::u16string content) {
  R().ContentUtf8 = Utf8(content);
  R().Content = std::move(content);
}

bool ClipboardOn(int32_t mode) {
  if (mode == 0) return false;
  if (mode == 1) return true;
  return AIU_GetClipboardCopy() != 0;
}

// The size error is recorded only while no other code is pending. After a service error the last
// code therefore stays 108 instead of becoming 199.
void CopyContent(std::string_view name, std::string_view too_large) {
  const std::u16string& content = R().Content;
  if (content.empty()) return;
  if (content.size() <= kClipboardLimit) {
    // Without a clipboard (command-line mode) the copy is skipped rather than recorded as a failure.
    if (CurrentClipboardBackend() != nullptr) HTP_SetClipboard(content);
  } else if (AIU_GetLastErrorCode() == 0) {
    AIU_SetError(name, too_large, aiu_error::kTooLarge);
  }
}

/// Steps 2 to 5 of every analysis: the reply must be a JSON object that is not an error object.
struct Opening {
  const char* name;
  const char* empty_message;
  const char* not_object_message;
  // When true, an "error" member that is itself a string also counts: {"error":"quota"} then ends
  // with code 108. When false, that reply passes OpenReply and fails later with 107 for its
  // missing array.
  bool plain_error_string;
};

using Document = std::unique_ptr<detail::AiuJsonDocument>;

/// The parsed reply, or null when the analysis ends here; `service_error` then tells whether the reply
/// was an error object of the service (code 108, content holding the quoted message).
Document OpenReply(const Opening& opening, std::u16string_view reply, bool& service_error) {
  service_error = false;
  const std::u16string trimmed = velmaris::detail::TrimBlanks(reply);
  if (trimmed.empty()) {
    AIU_SetError(opening.name, opening.empty_message, aiu_error::kInvalidInput);
    return nullptr;
  }
  if (trimmed.front() != u'{') {
    AIU_SetError(opening.name, opening.not_object_message, aiu_error::kNotJson);
    return nullptr;
  }
  auto doc = std::make_unique<detail::AiuJsonDocument>(reply);
  if (doc->Handle() <= 0) {
    AIU_SetError(opening.name, "Failed to parse JSON. " + JsonError(), aiu_error::kNotJson);
    return nullptr;
  }
  std::u16string message = W_JSON_GetStringByPath(doc->Handle(), u"error.message");
  bool found = W_JSON_GetLastErrorCode() == 0 && !message.empty();
  if (!found && opening.plain_error_string) {
    message = W_JSON_GetStringByPath(doc->Handle(), u"error");
    found = W_JSON_GetLastErrorCode() == 0 && !message.empty();
  }
  if (!found) return doc;
  AIU_SetError(opening.name, "API error response: " + Utf8(message), aiu_error::kServiceError);
  // The quotes are part of the content: the message Bad key is stored as "Error: Bad key". Callers
  // leave without another reset, so this text stays readable through AIU_GetLastContent.
  SetContent(u"\"Error: " + message + u"\"");
  service_error = true;
  return nullptr;
}

/// Step 8 after a successful reading: the copy, then the last code cleared (a 199 stays in the log).
void FinishSuccess(std::string_view name, bool copy, std::string_view too_large) {
  if (copy) CopyContent(name, too_large);
  if (AIU_GetLastErrorCode() != 0) AIU_ClearError(0);
}

/// Reads a text member of choices[0] (message.content or text): true when the reading succeeded.
bool ReadChoiceText(JsonDocHandle doc, std::u16string_view path, std::string_view name, std::string_view access_error,
                    std::string_view absent, std::string_view field) {
  // The type decides before any text is read: 6 is accepted as empty content, 3 is read as a
  // string, 0 is reported as absent, and other types are refused. For type 4 the message says
  // "unexpected type ( 4)", the blank coming from AiuPadded.
  const int32_t type = W_JSON_GetTypeByPath(doc, path);
  if (JsonFailed()) {
    AIU_SetError(name, std::string(access_error) + JsonError(), aiu_error::kBadStructure);
    return false;
  }
  if (type == 6) {
    SetContent(u"");
    R().WordCount = 0;
    return true;
  }
  if (type == 3) {
    SetContent(W_JSON_GetStringByPath(doc, path));
    R().WordCount = WordCount(R().Content);
    return true;
  }
  if (type == 0) {
    AIU_SetError(name, absent, aiu_error::kBadStructure);
    return false;
  }
  std::string message = "'";
  message += field;
  message += "' field has unexpected type (" + detail::AiuPadded(type) + ").";
  AIU_SetError(name, message, aiu_error::kBadStructure);
  return false;
}

std::u16string FinishReason(JsonDocHandle doc) {
  const std::u16string reason = W_JSON_GetStringByPath(doc, u"choices[0].finish_reason");
  // Tests for any code, unlike JsonFailed, so an unresolved path also gives "unknown" rather than
  // an empty reason.
  return W_JSON_GetLastErrorCode() != 0 ? u"unknown" : reason;
}

// A count of -1 means not known, as opposed to the 0 of a reply without usage figures. The stored
// embedding is left alone.
void ResetTextFields() {
  SetContent(u"");
  R().ToolCalls.clear();
  R().WordCount = 0;
  R().FinishReason.clear();
  R().PromptTokens = R().CompletionTokens = R().TotalTokens = -1;
  R().ToolCallFlag = 0;
}

/// The fields of the embeddings and image readers before a reading and after a failure.
void ResetDataFields(int32_t total_tokens) {
  // Tool calls, their flag and the prompt and completion counts are not touched; they keep what
  // the last text analysis left.
  SetContent(u"");
  R().WordCount = 0;
  R().FinishReason.clear();
  R().TotalTokens = total_tokens;
}

constexpr Opening DataOpening(const char* name) {
  return {name, "Input JSON string is empty.", "Input does not appear to be JSON object.", false};
}

/// The opening of the chat and completion-style readers: the fields reset, the reply parsed, and a non-empty
/// "choices" array required; null when the analysis ends there.
Document OpenChoices(const Opening& opening, std::u16string_view reply) {
  ResetTextFields();
  bool service_error = false;
  Document doc = OpenReply(opening, reply, service_error);
  // The null test comes first because there is no document to ask after a failed opening. That
  // path also skips the second reset, which would wipe the stored error text.
  if (!doc || W_JSON_ArrayGetLength(doc->Handle(), u"choices") > 0) return doc;
  AIU_SetError(opening.name, "No 'choices' array found or empty.", aiu_error::kBadStructure);
  ResetTextFields();
  return nullptr;
}

}  // namespace

// Tool calls take precedence over text: if the tool_calls node exists and is not of type 6, its
// JSON is kept, the flag is set and a fixed placeholder becomes the content, which is also what
// the clipboard gets. Otherwise message.content is read. Finish reason and counts wait in locals
// until the reading has succeeded.
void AnalyzeOpenAIChatResponse(std::u16string_view reply, int32_t clipboardMode) {
  static constexpr Opening kOpening{"AnalyzeOpenAIChatResponse", "Input JSON string for analysis is empty.",
                                    "Input for analysis does not start with '{'.", true};
  const Document doc = OpenChoices(kOpening, reply);
  if (!doc) return;
  const JsonDocHandle h = doc->Handle();
  const std::u16string reason = FinishReason(h);
  bool read = false;
  const int32_t calls = W_JSON_FindNodeByPath(h, u"choices[0].message.tool_calls");
  if (calls != 0 && W_JSON_GetTypeByPath(h, u"choices[0].message.tool_calls") != 6) {
    const std::u16string text = W_JSON_Node_ToString(calls, 0, 0);
    if (W_JSON_GetLastErrorCode() != 0) {
      AIU_SetError(kOpening.name, "Failed to serialize tool_calls node. " + JsonError(), aiu_error::kBadStructure);
      ResetTextFields();
      return;
    }
    R().ToolCalls = text;
    R().ToolCallFlag = 1;
    SetContent(u"[Tool Call Requested]");
    R().WordCount = 0;
    read = true;
  } else {
    read = ReadChoiceText(h, u"choices[0].message.content", kOpening.name, "Error accessing message content. ",
                          "No 'content' field found in message.", "content");
  }
  const int32_t prompt = TokenCount(h, u"usage.prompt_tokens");
  const int32_t completion = TokenCount(h, u"usage.completion_tokens");
  const int32_t total = TokenCount(h, u"usage.total_tokens");
  if (!read) {
    ResetTextFields();
    return;
  }
  R().FinishReason = reason;
  R().PromptTokens = prompt;
  R().CompletionTokens = completion;
  R().TotalTokens = total;
  FinishSuccess(kOpening.name, ClipboardOn(clipboardMode), "Content too large for clipboard.");
}

// Handles replies whose text sits in choices[0].text. It looks for no tool calls and does not take
// a plain string "error" as a service error.
void AnalyzeOpenAIResponsesResponse(std::u16string_view reply, int32_t clipboardMode) {
  static constexpr Opening kOpening = DataOpening("AnalyzeOpenAIResponsesResponse");
  const Document doc = OpenChoices(kOpening, reply);
  if (!doc) return;
  const JsonDocHandle h = doc->Handle();
  const bool read = ReadChoiceText(h, u"choices[0].text", kOpening.name, "Error accessing choices[0].text. ",
                                   "No 'text' field found in choices[0].", "text");
  const std::u16string reason = FinishReason(h);
  if (!read) {
    ResetTextFields();
    return;
  }
  R().FinishReason = reason;
  ReadTokens(h);
  FinishSuccess(kOpening.name, ClipboardOn(clipboardMode), "Content too large for clipboard.");
}

void AnalyzeOpenAIEmbeddingsResponse(std::u16string_view reply) {
  static constexpr const char* kName = "AnalyzeOpenAIEmbeddingsResponse";
  static constexpr Opening kOpening = DataOpening(kName);
  auto reset = [] {
    ResetDataFields(-1);
    R().Embedding.clear();
  };
  reset();
  bool service_error = false;
  const Document doc = OpenReply(kOpening, reply, service_error);
  if (!doc) {
    // A service error is the one failure that leaves content behind. Its copy bypasses
    // FinishSuccess, so code 108 stays set for the caller.
    if (service_error) {
      R().FinishReason = u"ERROR";
      if (ClipboardOn(-1)) CopyContent(kName, "Embedding JSON too large for clipboard.");
    }
    return;
  }
  const JsonDocHandle h = doc->Handle();
  auto fail = [&](const std::string& message) {
    AIU_SetError(kName, message, aiu_error::kBadStructure);
    reset();
  };
  const int32_t length = W_JSON_ArrayGetLength(h, u"data");
  if (length < 0 && JsonFailed()) return fail("Error checking 'data' array. " + JsonError());
  if (length <= 0) return fail("No 'data' array found in response or it is empty.");
  const int32_t node = W_JSON_FindNodeByPath(h, u"data[0].embedding");
  if (node == 0) return fail("No embedding array found at 'data[0].embedding'. " + JsonError());
  if (W_JSON_GetTypeByPath(h, u"data[0].embedding") != 2) return fail("Field 'data[0].embedding' is not a JSON array.");
  const std::u16string text = W_JSON_Node_ToString(node, 0, 0);
  if (W_JSON_GetLastErrorCode() != 0) return fail("Failed to serialize embedding array. " + JsonError());
  const int32_t count = W_JSON_ArrayGetLength(h, u"data[0].embedding");
  std::vector<long double> values;
  // An empty embedding array is a success with content "[]" and no values.
  if (count <= 0) {
    SetContent(u"[]");
  } else {
    SetContent(text);
    values.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      const std::string index = detail::AiuPadded(i);
      // AiuPadded puts a blank before the index, so the first path is "data[0].embedding[ 0]" and
      // the path reader has to accept that blank.
      const std::u16string number = W_JSON_GetNumberByPath(h, HTP_Utf8ToWide("data[0].embedding[" + index + "]"));
      const std::string value = Utf8(number);
      if (W_JSON_GetLastErrorCode() != 0) {
        return fail("Failed getting embedding value at index " + index + ". " + JsonError());
      }
      std::string checked = value;
      if (IsNumericText(checked) != 1) return fail("Non-numeric value '" + value + "' in embedding idx " + index + ".");
      values[static_cast<size_t>(i)] = detail::JsonNumberValue(number);
    }
  }
  // Stored only after the whole loop has passed: a bad value at index 700 leaves the embedding
  // empty, not 700 values long.
  R().Embedding = std::move(values);
  R().TotalTokens = TokenCount(h, u"usage.total_tokens");
  R().FinishReason = u"OK";
  FinishSuccess(kName, ClipboardOn(-1), "Embedding JSON too large for clipboard.");
}

void AnalyzeOpenAIImagesResponse(std::u16string_view reply) {
  static constexpr const char* kName = "AnalyzeOpenAIImagesResponse";
  static constexpr Opening kOpening = DataOpening(kName);
  // The total is 0 here, not -1, and stays so because this reader takes no count from the reply.
  auto reset = [] { ResetDataFields(0); };
  reset();
  bool service_error = false;
  const Document doc = OpenReply(kOpening, reply, service_error);
  if (!doc) {
    if (service_error) R().FinishReason = u"ERROR";
    return;
  }
  const JsonDocHandle h = doc->Handle();
  auto fail = [&](const std::string& message) {
    AIU_SetError(kName, message, aiu_error::kBadStructure);
    reset();
  };
  if (W_JSON_ArrayGetLength(h, u"data") <= 0) return fail("No 'data' array found or empty.");
  // The current setting, not the reply, picks the member: exactly "url" reads data[0].url, any
  // other value data[0].b64_json. It must therefore still match the format that was requested.
  const bool url = AIU_GetImageResponseFormat() == "url";
  const std::u16string value = W_JSON_GetStringByPath(h, url ? u"data[0].url" : u"data[0].b64_json");
  if (JsonFailed()) {
    return fail((url ? "Error getting image URL. " : "Error getting base64 data. ") + JsonError());
  }
  if (value.empty()) return fail(url ? "No image URL found in response." : "No base64 image data found in response.");
  SetContent(value);
  R().FinishReason = u"OK";
  FinishSuccess(kName, ClipboardOn(-1), "Image URL/Base64 too large for clipboard.");
}

// The getters read the calling thread's record, so they must run on the thread that did the
// analysis. They return copies, which a later analysis does not change.
std::u16string AIU_GetLastContent() { return R().Content; }
std::string AIU_GetLastContentAnsi() { return R().ContentUtf8; }
std::u16string AIU_GetLastToolCallsJSON() { return R().ToolCalls; }
int32_t AIU_GetLastWordCount() { return R().WordCount; }
std::u16string AIU_GetLastFinishReason() { return R().FinishReason; }
int32_t AIU_GetLastPromptTokens() { return R().PromptTokens; }
int32_t AIU_GetLastCompletionTokens() { return R().CompletionTokens; }
int32_t AIU_GetLastTotalTokens() { return R().TotalTokens; }
int32_t AIU_GetLastToolCallFlag() { return R().ToolCallFlag; }

int32_t AIU_GetLastEmbedding(std::vector<long double>& values) {
  values = R().Embedding;
  return static_cast<int32_t>(values.size());
}

}  // namespace velmaris
