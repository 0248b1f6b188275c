/*
 * Sends one chat request to the local model server and digs the text out of the JSON that comes
 * back. LmsPostLocalChat resolves the model, builds the body and posts it; LMS_ChatLocal then
 * stores the reasoning, looks for an answer and, if there is none, picks a candidate line out of
 * the reasoning. The readers parse the body into a document that they hold only for the call, and
 * give an empty text when nothing fits. A caller tells the failures apart by the error codes 703
 * to 706.
 */
#include "ai_clients/lms_chat.h"

#include <array>

#include "ai_clients/lms_core.h"
#include "ai_clients/lms_models.h"
#include "ai_clients/openai_json_document.h"
#include "lib/http/htp.h"
#include "lib/json/json_escape.h"
#include "lib/json/json_paths.h"
#include "lib/json/json_text.h"

namespace velmaris {
namespace {

// Tried in this order, and only after choices[0].message.content has given nothing.
constexpr std::array<std::u16string_view, 5> kReplyFallbackPaths{u"choices[0].text", u"choices[0].message.text",
                                                                 u"output_text", u"response", u"text"};
constexpr std::array<std::u16string_view, 5> kReasoningPaths{
    u"choices[0].message.reasoning", u"choices[0].message.reasoning_content", u"choices[0].reasoning", u"reasoning",
    u"reasoning_content"};
// Compared with an upper-cased line, so entries must be in capitals. The closing blank matters:
// "WAIT " skips "Wait a moment" but not "Waiting for rain".
constexpr std::array<std::string_view, 7> kSkippedLineStarts{"THINKING ", "DRAFT ",      "WAIT,",          "WAIT ",
                                                             "LOOKS ",    "THIS LOOKS", "FINAL CHARACTER"};
// These are looked for anywhere in the line, not just at its start.
constexpr std::array<std::string_view, 8> kSkippedLineParts{"ANALYZE THE REQUEST", "FINAL CHECK",  "OUTPUT GENERATION",
                                                            "FINAL DECISION TEXT", "FINAL RESPONSE", "FINAL ANSWER",
                                                            "REVISED TEXT",        "GOAL:"};
constexpr int kPreambleLineLimit = 400;
// Counted in UTF-8 bytes, so text outside ASCII reaches it with fewer characters.
constexpr size_t kPreambleLongLine = 40;

std::u16string Number(int64_t n) { return detail::PlainNumber(n); }


std::string NormalisedLines(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both "\r\n" and a lone "\r" become one "\n": "a\r\nb\rc" turns into "a\nb\nc". Without the
    // skip, a "\r\n" would leave an empty line, which can end the search in
    // LMS_StripReasoningPreamble.
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Expects a trimmed line, since the colon test looks at the last character and the starts are
// matched from the first. A closing colon marks a heading.
bool SkippedLine(std::string_view line) {
  if (!line.empty() && line.back() == ':') return true;
  const std::string upper = detail::AsciiUpper(line);
  for (std::string_view head : kSkippedLineStarts) {
    if (upper.starts_with(head)) return true;
  }
  for (std::string_view part : kSkippedLineParts) {
    if (upper.find(part) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

namespace detail {

std::u16string JsonQuoted(std::u16string_view text) {
  std::u16string quoted(1, u'"');
  quoted += W_JSON_EscapeString(text, 0);
  quoted += u'"';
  return quoted;
}

// The body is empty whenever the result is false. On success the error state is left alone,
// because the caller decides whether the reply holds usable text.
bool LmsPostLocalChat(std::string_view selector, std::u16string_view messages, float temperature, int32_t maxTokens,
                      std::u16string_view tools, std::u16string& body) {
  body.clear();
  LMS_EnsureInitialized();
  std::string primary, fallback;
  // Fallback is switched off: the shared step makes a single request to one model.
  LMS_ResolveModelSelection(selector, false, primary, fallback);
  if (Trim(primary).empty()) {
    LMS_SetError(705, "No currently loaded model available.");
    return false;
  }
  const std::u16string request = LMS_BuildChatBody(primary, messages, temperature, maxTokens, tools);
  // The body builder gives an empty text when the messages cannot be set as JSON, so bad input
  // ends here and no request is sent.
  if (TrimmedView(request).empty()) {
    LMS_SetError(704, "Failed to create request JSON.");
    return false;
  }
  int32_t status = 0;
  if (!LMS_PostChat(request, status, body)) {
    // An error reply may have filled the body; it is dropped so that the caller cannot read it as
    // an answer.
    body.clear();
    // A status that is not negative gets an extra blank where a minus sign would stand.
    LMS_SetError(703, "HTTP Error " + std::string(status >= 0 ? " " : "") + std::to_string(status) + ": " +
                           detail::LastErrorWithoutStamp());
    return false;
  }
  return true;
}

}  // namespace detail

std::u16string LMS_ChatLocal(std::string_view selector, std::u16string_view messages, float temperature,
                             int32_t maxTokens) {
  LMS_SetLastReasoning("");
  std::u16string body;
  if (!detail::LmsPostLocalChat(selector, messages, temperature, maxTokens, u"", body)) {
    LMS_SetLastReasoning("");
    return u"";
  }
  // Stored before the answer is looked for, so LMS_GetLastReasoning also serves callers whose chat
  // succeeded.
  LMS_SetLastReasoning(HTP_WideToUtf8(LMS_ExtractReasoning(body)));
  std::u16string reply = LMS_ReplyTextOfJson(body);
  if (!reply.empty()) {
    LMS_SetError(0, "");
    return reply;
  }
  // A model may put its whole answer into the reasoning. The best line found there is returned as
  // a normal reply with error code 0.
  const std::u16string candidate = LMS_StripReasoningPreamble(HTP_Utf8ToWide(LMS_GetLastReasoning()));
  if (!detail::TrimmedView(candidate).empty()) {
    LMS_SetError(0, "");
    return candidate;
  }
  LMS_SetLastReasoning("");
  // The body is parsed once more only to tell JSON that cannot be read (704) from a valid reply
  // without text (706).
  const detail::AiuJsonDocument doc(body);
  if (doc.Handle() <= 0) {
    LMS_SetError(704, "Failed to parse response JSON");
  } else {
    LMS_SetError(706, "Empty assistant content in LM response.");
  }
  return u"";
}

// Both texts pass through JsonQuoted, so quotes and line breaks in them cannot break the array. A
// blank system text and the prompt Hi give [{"role":"user","content":"Hi"}].
std::u16string LMS_SystemAndUserMessages(std::u16string_view system, std::u16string_view prompt) {
  std::u16string messages = u"[";
  if (!detail::TrimmedView(system).empty()) {
    messages += u"{\"role\":\"system\",\"content\":" + detail::JsonQuoted(system) + u"},";
  }
  messages += u"{\"role\":\"user\",\"content\":" + detail::JsonQuoted(prompt) + u"}]";
  return messages;
}

std::u16string LMS_ChatLocalWithSystem(std::string_view selector, std::u16string_view system,
                                       std::u16string_view prompt, float temperature, int32_t maxTokens) {
  return LMS_ChatLocal(selector, LMS_SystemAndUserMessages(system, prompt), temperature, maxTokens);
}

std::u16string LMS_ExtractReplyText(JsonDocHandle document) {
  if (document <= 0) return u"";
  std::u16string text = W_JSON_GetStringByPath(document, u"choices[0].message.content");
  if (!text.empty()) return text;
  // Content may also be an array of parts. Each part gives its "text" member, else itself as a
  // string, else its "content" member, and the pieces are joined without a separator.
  const int32_t parts = W_JSON_ArrayGetLength(document, u"choices[0].message.content");
  for (int32_t i = 0; i < parts; ++i) {
    const std::u16string base = u"choices[0].message.content[" + Number(i) + u"]";
    std::u16string part = W_JSON_GetStringByPath(document, base + u".text");
    if (part.empty()) part = W_JSON_GetStringByPath(document, base);
    if (part.empty()) part = W_JSON_GetStringByPath(document, base + u".content");
    text += part;
  }
  for (std::u16string_view path : kReplyFallbackPaths) {
    if (!text.empty()) break;
    text = W_JSON_GetStringByPath(document, path);
  }
  return text;
}

std::u16string LMS_ReplyTextOfJson(std::u16string_view body) {
  const detail::AiuJsonDocument doc(body);
  return LMS_ExtractReplyText(doc.Handle());
}

std::u16string LMS_ExtractReasoning(std::u16string_view body) {
  const detail::AiuJsonDocument doc(body);
  if (doc.Handle() <= 0) return u"";
  for (std::u16string_view path : kReasoningPaths) {
    std::u16string text = W_JSON_GetStringByPath(doc.Handle(), path);
    if (!text.empty()) return text;
  }
  return u"";
}

// Picks the line that most looks like the answer; later finds can replace earlier ones, and a
// blank line ends the search once there is one. For the lines Draft it. / "Blue sky" / blank /
// More, the first is skipped, the second gives Blue sky, and the blank line stops before More.
std::u16string LMS_StripReasoningPreamble(std::u16string_view reasoning) {
  const std::string text = NormalisedLines(detail::Trim(HTP_WideToUtf8(reasoning)));
  if (text.empty()) return u"";
  std::string best;
  size_t start = 0;
  for (int i = 1; i <= kPreambleLineLimit; ++i) {
    std::string line;
    // After the last line, start is one past the size and substr would throw, so the line stays
    // empty from then on.
    if (start <= text.size()) {
      const size_t end = text.find('\n', start);
      line = detail::Trim(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos
                                                                                          : end - start));
      start = end == std::string::npos ? text.size() + 1 : end + 1;
    }
    if (line.empty()) {
      if (i > 1 && !best.empty()) break;
      continue;
    }
    if (SkippedLine(line)) continue;
    if (line.front() == '"') {
      const size_t close = line.find('"', 1);
      // The closing quote must be at index 2 or later, which leaves out an empty pair. A line that
      // opens with a quotation replaces the best so far, whatever its length.
      if (close != std::string::npos && close >= 2) {
        const std::string inner = detail::Trim(std::string_view(line).substr(1, close - 1));
        if (!inner.empty()) {
          best = inner;
          continue;
        }
      }
    }
    const size_t open = line.find('"');
    if (open != std::string::npos) {
      const size_t close = line.find('"', open + 1);
      if (close != std::string::npos && close > open + 1) {
        const std::string inner = detail::Trim(std::string_view(line).substr(open + 1, close - open - 1));
        // A quotation inside a line has to be longer than the best so far: Use "Good day" here
        // gives Good day if nothing was found before.
        if (inner.size() > detail::Trim(best).size()) best = inner;
      }
    }
    // Tested last, so a line of 40 bytes or more wins as a whole over a quotation just taken from
    // it.
    if (line.size() >= kPreambleLongLine) best = line;
  }
  return HTP_Utf8ToWide(detail::Trim(best));
}

// Returns the first text part that is not blank from the "message" items of the output array.
// Parts are not joined here, unlike in LMS_ExtractReplyText.
std::u16string LMS_ExtractResponsesText(std::u16string_view body) {
  if (detail::TrimmedView(body).empty()) return u"";
  const detail::AiuJsonDocument doc(body);
  if (doc.Handle() <= 0) return u"";
  const int32_t items = W_JSON_ArrayGetLength(doc.Handle(), u"output");
  // The error code is read straight after the length call it belongs to.
  if (W_JSON_GetLastErrorCode() != 0 || items <= 0) return u"";
  for (int32_t i = 0; i < items; ++i) {
    const std::u16string item = u"output[" + Number(i) + u"]";
    if (detail::Lower(detail::Trim(HTP_WideToUtf8(W_JSON_GetStringByPath(doc.Handle(), item + u".type")))) !=
        "message") {
      continue;
    }
    const int32_t parts = W_JSON_ArrayGetLength(doc.Handle(), item + u".content");
    if (W_JSON_GetLastErrorCode() != 0 || parts <= 0) continue;
    for (int32_t j = 0; j < parts; ++j) {
      const std::u16string part = item + u".content[" + Number(j) + u"]";
      const std::string type =
          detail::Lower(detail::Trim(HTP_WideToUtf8(W_JSON_GetStringByPath(doc.Handle(), part + u".type"))));
      if (type != "output_text" && type != "text") continue;
      std::u16string text = W_JSON_GetStringByPath(doc.Handle(), part + u".text");
      if (!detail::TrimmedView(text).empty()) return text;
    }
  }
  return u"";
}

}  // namespace velmaris
