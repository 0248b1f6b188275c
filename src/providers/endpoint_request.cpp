/*
 * Sends one prompt to an endpoint provider and returns the cleaned answer, asking again when an
 * attempt fails or its answer is refused. RunEndpointRequest settles address, key and model first,
 * so a missing setting ends the request before an attempt is made. Each attempt goes through
 * SendAttempt to the provider's route; the outcome is cleaned, checked and kept in redacted
 * artefact files. The provider record is shared and changed in place, while the time-outs and the
 * last HTTP status belong to the calling thread, so the wait must be worked out right after the
 * attempt it concerns.
 */
#include "providers/endpoint_request.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "ai_clients/agnes_client.h"
#include "ai_clients/endpoint_client.h"
#include "foundation/local_credentials.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "lib/http/htp.h"
#include "lib/json/json_bytes.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_nodes.h"
#include "lib/json/json_parser.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_text.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "providers/answer_cleaning.h"
#include "providers/endpoint_models.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace {

// RetryTexts has wording for attempts two and three only; with a larger count the later attempts
// would repeat the third text.
constexpr int kAttempts = 3;
constexpr std::string_view kRedactedSecret = "[REDACTED_SECRET]";

constexpr std::string_view kAgnesSystemText =
    "You are Agnes AI acting as a senior software engineer. Follow the user's exact output contract. "
    "Return compilable, testable, non-placeholder source and keep any requested marked response format exact. "
    "Do not add reasoning or explanation outside the requested response.";

struct RetryTexts {
  std::string_view second;
  std::string_view third;
};
// The Agnes retries press for complete source while the shared texts below ask for a shorter
// answer, so the two sets cannot be swapped.
constexpr RetryTexts kAgnesRetry{
    "Retry instruction: preserve every line required for a complete compilable source file, follow the requested "
    "output format exactly, and do not abbreviate CODE.",
    "Final retry: return the complete compilable source file required by CODE, with every support procedure "
    "preserved. No explanation."};
constexpr RetryTexts kEndpointRetry{
    "Retry instruction: answer again, keep it short, and follow the requested output format exactly.",
    "Final retry: return only the smallest valid answer required. No explanation."};

std::string TwoDigits(int n) {
  std::string text = std::to_string(n);
  if (text.size() < 2) text.insert(text.begin(), '0');
  return text;
}

// Replaces the trimmed key wherever it stands in the text. A blank key leaves the text as it is,
// since there is nothing to search for.
std::string WithoutKey(std::string_view text, std::string_view key) {
  const std::string trimmed = Trim(key);
  return trimmed.empty() ? std::string(text) : ReplaceAll(text, trimmed, kRedactedSecret);
}

/// Fills the provider's key where the route allows it; false with the message when a required one is missing.
bool FillKey(int index, ProviderSettings& record, std::string& error) {
  switch (index) {
    case kProviderDeepSeek:
      if (!TrimView(record.ApiKey).empty()) return true;
      error = MissingKeyMessage(index, "DeepSeek API key is required.");
      return false;
    case kProviderAgnes:
      // `record` refers to the shared provider entry, so a key taken from the environment stays
      // there for later requests. A key already in the record wins over the environment.
      if (TrimView(record.ApiKey).empty()) record.ApiKey = Trim(EnvironmentValue("AGNES_API_KEY"));
      if (!TrimView(record.ApiKey).empty()) return true;
      error = MissingKeyMessage(index, "Agnes AI API key is required. Set AGNES_API_KEY or enter it in Settings.");
      return false;
    case kProviderLmStudio:
      // The local server may run without a key, so one that is still blank after the fill is no
      // error.
      FillLmStudioKey(record);
      return true;
    default:
      return true;
  }
}

// Builds the request by path from an empty object: the messages array and its element 0 are made
// first, then role and content are set in it. The chain stops at the first setter that does not
// succeed, and the result is then an empty string.
std::string BuildChatBody(std::string_view model, std::string_view prompt) {
  W_JSON_Initialize();
  std::string body;
  const JsonDocHandle doc = W_JSON_ParseString(u"{}");
  if (doc > 0 && W_JSON_ObjectSetStringByPath(doc, u"model", JSON_Utf8ToWide(model)) == 0 &&
      W_JSON_EnsureArrayByPath(doc, u"messages") == 0 && W_JSON_EnsureObjectByPath(doc, u"messages[0]") == 0 &&
      W_JSON_ObjectSetStringByPath(doc, u"messages[0].role", u"user") == 0 &&
      W_JSON_ObjectSetStringByPath(doc, u"messages[0].content", JSON_Utf8ToWide(prompt)) == 0 &&
      W_JSON_ObjectSetNumberByPath(doc, u"max_tokens", EndpointTokenBudget(prompt)) == 0 &&
      W_JSON_ObjectSetNumberByPath(doc, u"temperature", 0) == 0 &&
      W_JSON_ObjectSetStringByPath(doc, u"reasoning_effort", u"none") == 0 &&
      W_JSON_ObjectSetBooleanByPath(doc, u"chat_template_kwargs.enable_thinking", 0) == 0) {
    body = JSON_WideToUtf8(W_JSON_ToString(doc, 0, 0));
  }
  // Freed after a broken chain as well, since the document is open from the moment it was parsed.
  if (doc > 0) W_JSON_FreeHandle(doc);
  W_JSON_Reset();
  return body;
}

/// What a chat-completions reply holds: the answer (`choices[0].message.content`, as a string or as an array of
/// text parts, else `output_text`), the tool the message calls, the model's reasoning field beside it, and whether
/// the answer was cut off at its length limit (`finish_reason` "length", or the local server's own
/// "maxPredictedTokensReached" stop reason).
struct ChatReply {
  std::string answer;
  std::string toolCall;
  std::string reasoning;
  bool cutOff = false;
};

// A body that does not parse gives a reply with empty fields and `cutOff` false, which
// PostChatCompletion then reports as empty text.
ChatReply ReadChatReply(std::string_view raw) {
  W_JSON_Initialize();
  ChatReply reply;
  const JsonDocHandle doc = JSON_ParseA(raw);
  if (doc > 0) {
    ChatMessageReading message = HTP_ChatMessageOf(raw);
    reply.answer = std::move(message.text);
    reply.toolCall = std::move(message.toolCall);
    if (reply.answer.empty()) reply.answer = JSON_GetStringA(doc, "output_text");
    reply.reasoning = JSON_GetStringA(doc, "choices[0].message.reasoning_content");
    if (reply.reasoning.empty()) reply.reasoning = JSON_GetStringA(doc, "choices[0].message.reasoning");
    W_JSON_FreeHandle(doc);
    reply.cutOff = HTP_ChatReplyCutOff(raw);
  }
  W_JSON_Reset();
  return reply;
}

/// One attempt through the route of the provider; `answer` empty on failure.
void SendAttempt(int index, const std::string& base, const ProviderSettings& record, const std::string& model,
                 const std::string& prompt, int64_t timeoutMs, std::string& answer, std::string& raw,
                 std::string& error) {
  // These two routes set their time-outs inside PostChatCompletion, which allows at most 600 s.
  // The other routes use the value as given, so 1800000 ms stays 30 minutes for them but becomes
  // 10 minutes here.
  if (index == kProviderLmStudio || index == kProviderDeepSeek) {
    PostChatCompletion(base, record.ApiKey, model, prompt, timeoutMs, answer, raw, error);
    return;
  }
  HTP_SetTimeouts(5000, 10000, 30000, static_cast<int32_t>(timeoutMs));
  if (index == kProviderAgnes) {
    // The Agnes client posts to its own service address; the base URL only passed the check above.
    if (!AgnesChatCompletion(record.ApiKey, model, kAgnesSystemText, prompt, 0, answer, error)) answer.clear();
    return;
  }
  // Clearing on failure keeps the rule that a non-empty answer means a successful call, whatever
  // the client left in the string.
  if (!HTP_EndpointChat(base, record.ApiKey, model, prompt, answer, raw, error)) answer.clear();
}

/// Where a refused answer came from: the kind of answer (the request's tag) and the file holding the raw answer.
std::string RefusalOrigin(std::string_view tag, std::string_view rawFile) {
  const std::string kind = Trim(tag).empty() ? std::string("untagged request") : Trim(tag);
  return " Answer kind: " + kind + "; raw answer: " + std::string(rawFile) + ".";
}

/// The wait the last request of this thread asks for before the next attempt.
EndpointServiceWait RetryAfterWait() {
  return EndpointRetryAfterWait(HTP_GetLastHttpStatus(), HTP_GetLastRetryAfter(), UnixSeconds());
}

struct ArtifactNames {
  std::string folder;
  std::string base;
  std::string File(std::string_view suffix) const { return JoinPath(folder, base + std::string(suffix)); }
  std::string Attempt(int n, std::string_view suffix) const {
    return File("_attempt_" + TwoDigits(n) + std::string(suffix));
  }
};

}  // namespace

std::string EndpointArtifactBaseName(std::string_view key, std::string_view tag) {
  std::string base = UpperTrim(key);
  const std::string trimmedTag = Trim(tag);
  if (trimmedTag.empty()) return base;
  std::string identifier = trimmedTag;
  // Separators are replaced before SafeIdentifier sees the tag, so "plan: a/b" goes in as
  // "plan-_a-b". Tags that differ only in these characters, such as "a/b" and "a:b", share one
  // base name and so one set of files.
  for (char& c : identifier) {
    if (c == ':' || c == '\\' || c == '/') c = '-';
    if (c == ' ') c = '_';
  }
  return base + "_" + SafeIdentifier(identifier);
}

EndpointServiceWait EndpointRetryAfterWait(int32_t status, std::string_view retryAfter, int64_t nowUnixSeconds) {
  // At most 80 characters of the header are read and quoted, which bounds what a service can put
  // into the error files.
  const std::string value = Trim(retryAfter).substr(0, 80);
  if ((status != 429 && status != 503) || value.empty()) return {};
  const std::string head = " The service answered HTTP " + std::to_string(status);
  const int64_t asked = HTP_RetryAfterSeconds(value, nowUnixSeconds);
  if (asked < 0) return {0, head + " with a Retry-After it could not read (" + value + "); the next attempt was not delayed."};
  // The service's wish is capped but still quoted: a Retry-After of 120 gives a wait of 60 s and a
  // note that names both numbers, while 20 is waited in full.
  const int64_t wait = std::min(asked, kMaxRetryAfterSeconds);
  std::string note = head + " and asked to wait " + std::to_string(asked) + " s (Retry-After: " + value + "); ";
  note += wait < asked ? "waits the longest wait allowed, " + std::to_string(wait) + " s, before the next attempt."
                       : "waits " + std::to_string(wait) + " s before the next attempt.";
  return {wait, note};
}

// Longer prompts leave less room for the answer. 50000 bytes give 32768 - 10000 = 22768 tokens; up
// to 40964 bytes the upper limit of 24576 holds, and from 153600 bytes on the lower limit of 2048.
int EndpointTokenBudget(std::string_view prompt) {
  const int64_t budget = 32768 - static_cast<int64_t>(prompt.size()) / 5;
  return static_cast<int>(std::clamp<int64_t>(budget, 2048, 24576));
}

bool PostChatCompletion(std::string_view baseUrl, std::string_view key, std::string_view model,
                        std::string_view prompt, int64_t timeoutMs, std::string& answer, std::string& raw,
                        std::string& error) {
  // Cleared before anything can return, so a failed call cannot hand back text from an earlier
  // attempt.
  answer.clear();
  raw.clear();
  error.clear();
  std::string base = Trim(baseUrl);
  if (base.empty()) base = kDeepSeekApiBaseUrl;
  // Whole seconds only: 90500 ms becomes 90 s, and anything under a minute is raised to 60 s.
  const int64_t seconds = std::clamp<int64_t>(timeoutMs / 1000, 60, 600);
  HTP_SetTimeouts(5000, 10000, 30000, static_cast<int32_t>(seconds * 1000));
  HtpHeaderList headers;
  HTP_BuildJsonHeaders(headers, key, "application/json; charset=utf-8");
  std::string body;
  const int32_t status =
      HTP_RequestWithResult("POST", base + "/chat/completions", BuildChatBody(model, prompt), 0, -1, headers, body);
  if (status < 200 || status > 299) {
    error = WithoutKey("Endpoint provider request failed: " + HTP_EndpointFailureText(), key);
    raw = WithoutKey(body, key);
    return false;
  }
  raw = WithoutKey(body, key);
  // The reply is read from the unredacted body, so redacting `raw` does not cover it; the answer
  // and the tool call each need their own WithoutKey below.
  const ChatReply reply = ReadChatReply(body);
  if (reply.cutOff) {
    // A cut answer is never taken as complete: the attempt fails as an empty one does, and is asked again.
    error = "Endpoint provider " + std::string(kChatReplyCutOffNote);
    return false;
  }
  answer = WithoutKey(reply.answer, key);
  // A tool call counts as a failure only when no text came with it; text beside a tool call goes
  // on as the answer.
  if (TrimView(answer).empty() && !reply.toolCall.empty()) {
    answer.clear();
    error = "Endpoint provider " + ChatToolCallNote(WithoutKey(reply.toolCall, key));
    return false;
  }
  if (Trim(answer).empty()) {
    answer.clear();
    error = Trim(reply.reasoning).empty()
                ? "Endpoint provider returned empty text."
                : "Endpoint provider returned empty text: the model answered in its reasoning field only "
                  "(reasoning_content), which this route does not take as the answer.";
    return false;
  }
  return true;
}

int RunEndpointRequest(int index, std::string_view prompt, std::string_view tag, std::string& result,
                       std::string& error) {
  result.clear();
  error.clear();
  // The check is a range, so the endpoint providers must keep adjacent numbers from
  // kProviderLmStudio to kProviderAgnes; a provider numbered between them is accepted as an
  // endpoint.
  if (index < kProviderLmStudio || index > kProviderAgnes) {
    error = "This provider is not an endpoint-backed workflow provider.";
    return kProviderNotAnEndpoint;
  }
  ProviderSettings& record = Provider(index);
  const std::string base = FirstNonEmptyPath(record.PathOrUrl, DefaultProviderUrl(index));
  if (base.empty()) {
    error = "Endpoint URL is empty.";
    return kProviderEmptyEndpointUrl;
  }
  if (!FillKey(index, record, error)) return kProviderKeyMissing;
  std::string model;
  if (!RequireConfiguredModel(index, model, error)) return kProviderModelCheckFailed;
  error.clear();  // the check's note of success is no error of the request

  const ArtifactNames names{ProviderPromptArtifactFolder(), EndpointArtifactBaseName(record.Key, tag)};
  MakeFolderTree(names.folder);
  // The request's final files are removed first, so a result or error left by an earlier request
  // with the same key and tag cannot pass for this one's.
  DeleteFileIfAny(names.File("_result.txt"));
  DeleteFileIfAny(names.File("_error.txt"));
  WriteRedactedPromptFile(names.File("_prompt.txt"), prompt);

  const int64_t timeoutMs = std::clamp<int64_t>(ProviderTimeoutMs(index), 60000, 1800000);
  std::string budgetLine;
  if (index == kProviderDeepSeek) {
    // The tier line is taken from the configured variant and must come before the name is reduced
    // to its base model, or the variant would be lost.
    budgetLine = TokenBudgetTierLine(model);
    model = DeepSeekBaseModel(model);
  }
  const RetryTexts& retry = index == kProviderAgnes ? kAgnesRetry : kEndpointRetry;
  std::string summary, raw;
  for (int n = 1; n <= kAttempts; ++n) {
    // Every attempt starts again from the caller's prompt, so retry texts do not pile up: attempt
    // 3 is the budget line if there is one, the prompt and the third text.
    std::string attemptPrompt(prompt);
    if (!budgetLine.empty()) attemptPrompt = budgetLine + "\r\n\r\n" + attemptPrompt;
    if (n > 1) attemptPrompt += "\r\n\r\n" + std::string(n == 2 ? retry.second : retry.third);
    WriteRedactedPromptFile(names.Attempt(n, "_prompt.txt"), attemptPrompt);
    raw.clear();
    std::string answer, attemptError;
    SendAttempt(index, base, record, model, attemptPrompt, timeoutMs, answer, raw, attemptError);
    if (index == kProviderLmStudio || index == kProviderDeepSeek) {
      WriteRedactedResultFile(names.Attempt(n, "_raw.json"), raw);
    }
    if (!Trim(answer).empty()) {
      // An answer that is only a tool call, a repetition loop, the prompt echoed back or one still wrapped in
      // the chat template is asked again as an empty one is; it is never handed to the stage.
      const std::string cleaned = CleanProviderAnswer(answer);
      // The fault check reads the answer as it came, not the cleaned one, and compares it with the
      // caller's prompt without budget line or retry text. Only a non-blank cleaned text with no
      // fault is accepted.
      const std::string fault = AnswerFault(answer, prompt);
      if (!Trim(cleaned).empty() && fault.empty()) {
        WriteRedactedResultFile(names.Attempt(n, "_result.txt"), cleaned);
        WriteRedactedResultFile(names.File("_result.txt"), cleaned);
        result = cleaned;
        return 0;
      }
      attemptError = "Endpoint provider returned " + (fault.empty() ? std::string("empty text") : fault) +
                     " on attempt " + std::to_string(n) + ".";
    }
    if (Trim(attemptError).empty()) attemptError = "Endpoint provider failed on attempt " + std::to_string(n) + ".";
    // After a refusal the attempt's _result.txt holds the raw reply instead of a cleaned answer.
    // The Agnes route fills no `raw`, so its attempts leave only the prompt and error files.
    if (!Trim(raw).empty()) {
      WriteRedactedResultFile(names.Attempt(n, "_result.txt"), raw);
      attemptError += RefusalOrigin(tag, names.Attempt(n, "_result.txt"));
    }
    // Reads the status of this thread's last request, so no other request may come between it and
    // SendAttempt. The last attempt has no successor and never waits.
    const EndpointServiceWait wait = n < kAttempts ? RetryAfterWait() : EndpointServiceWait{};
    attemptError += wait.note;
    // Written before the sleep, so the file already explains the pause while it lasts.
    WriteRedactedResultFile(names.Attempt(n, "_error.txt"), attemptError);
    if (wait.seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(wait.seconds));
    if (!summary.empty()) summary += "\r\n";
    summary += "Attempt " + std::to_string(n) + ": " + attemptError;
  }
  error = Trim(summary);
  if (error.empty()) error = "Endpoint provider returned no usable text.";
  // `raw` is emptied at the start of each attempt, so this is the reply of the third attempt only;
  // `error` lists all three.
  if (!Trim(raw).empty()) WriteRedactedResultFile(names.File("_result.txt"), raw);
  WriteRedactedResultFile(names.File("_error.txt"), error);
  return kProviderNoUsableText;
}

}  // namespace velmaris
