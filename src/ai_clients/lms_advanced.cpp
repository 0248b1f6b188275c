/*
 * Runs chats with retries against the local model server, or hands them to an external provider
 * when the selector names one. The system/user, vision and image-file entries turn their input
 * into a messages array and end in LMS_ChatWithHistoryAdvanced. That function clears the error and
 * reasoning state, picks the route and counts a local chat as in flight. The local route tries the
 * primary model and then the fallback in each attempt until a reply is not blank. Failure shows as
 * a blank reply, with the reason looked up in the error state.
 */
#include "ai_clients/lms_advanced.h"


#include "ai_clients/lms_chat.h"
#include "ai_clients/lms_core.h"
#include "ai_clients/lms_models.h"
#include "ai_clients/lms_router.h"
#include "ai_clients/lms_selector.h"
#include "ai_clients/lms_tools.h"
#include "ai_clients/openai_json_document.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_text.h"
#include "platform/clock.h"

namespace velmaris {
namespace {

using detail::Trim;

void Trace(std::string_view line) { DEBUG_Trace(2, JSON_Utf8ToWide(line)); }

bool Blank(std::u16string_view text) { return detail::TrimmedView(text).empty(); }

/// One tool-mode run on a model, counted on its slot with its latency on the monotonic clock.
std::u16string CountedRun(const std::string& model, LmsToolMode mode, std::u16string_view history, float temperature,
                          int32_t maxTokens, std::string_view label, std::string_view url,
                          std::u16string_view allowedTools) {
  // The start and finish calls bracket the whole tool-mode run, so the latency booked on the slot
  // covers everything LMS_RunToolMode does, not a single HTTP request.
  LMS_SlotRequestStarted(model);
  const uint64_t start = MonotonicMilliseconds();
  std::u16string reply = LMS_RunToolMode(mode, model, history, temperature, maxTokens, label, url, allowedTools);
  LMS_SlotRequestFinished(model, static_cast<double>(MonotonicMilliseconds() - start));
  return reply;
}

/// The local route: the primary model, then the fallback, attempt after attempt with growing pauses.
std::u16string LocalRoute(std::string_view selector, std::u16string_view history, float temperature,
                          int32_t maxTokens, LmsToolMode mode, int32_t attempts, bool allowFallback,
                          std::string_view label, std::string_view url, std::u16string_view allowedTools) {
  std::string primary, fallback;
  LMS_ResolveModelSelection(selector, allowFallback, primary, fallback);
  std::u16string reply;
  if (Trim(primary).empty()) {
    LMS_SetErrorCode(705);
    // A reason that model resolution has already stored is kept; the general text only fills a
    // blank one.
    if (Trim(LMS_GetThreadErrorState().text).empty()) LMS_SetErrorText("No currently loaded model available.");
    return reply;
  }
  const int32_t delay = detail::LmsRetryDelay();
  // An attempt can make two runs, one for each model, so three attempts give up to six runs. The
  // first reply that is not blank ends the loop.
  for (int32_t i = 1; i <= attempts; ++i) {
    reply = CountedRun(primary, mode, history, temperature, maxTokens, label, url, allowedTools);
    if (!Blank(reply)) return reply;
    if (!fallback.empty()) {
      reply = CountedRun(fallback, mode, history, temperature, maxTokens, label, url, allowedTools);
      if (!Blank(reply)) return reply;
    }
    // The pause grows with the attempt number: with a delay of 350 ms it is 350, then 700, then
    // 1050 ms.
    detail::LmsPause(i * delay);
  }
  // A code left by a failed run says more than 706, so 706 is set only when the runs ended without
  // a code. The text is treated the same way.
  if (LMS_GetThreadErrorState().code == 0) LMS_SetErrorCode(706);
  if (Trim(LMS_GetThreadErrorState().text).empty()) {
    LMS_SetErrorText("LM Studio advanced chat returned empty assistant content after " + std::to_string(attempts) +
                     " attempts.");
  }
  return reply;
}

}  // namespace

std::u16string LMS_ChatWithHistoryAdvanced(std::string_view selector, std::u16string_view history, float temperature,
                                           int32_t maxTokens, LmsToolMode toolMode, int32_t attempts,
                                           int32_t allowFallback, std::string_view label, std::string_view url,
                                           std::u16string_view allowedTools) {
  // Zero or a negative count takes the stored default, and the result lies between 1 and 10.
  const int32_t n = detail::LmsAttemptCount(attempts);
  // A mode outside 0 to 4 is run as mode 0 instead of being refused.
  const LmsToolMode mode = toolMode >= 0 && toolMode <= 4 ? toolMode : 0;
  const std::string serverLabel = LMS_RemoteServerLabel(label);
  const std::string serverUrl = LMS_NormalizeMcpUrl(url);
  // The state must be cleared before routing: LocalRoute reads code 0 and a blank text as "nothing
  // reported yet", so a leftover error would be taken for the reason of this call.
  LMS_SetError(0, "");
  LMS_SetLastReasoning("");
  Trace("LMS_ChatWithHistoryAdvanced: tool_mode=" + LMS_ToolModeName(mode) + ", remote_label=" + serverLabel +
        ", remote_url=" + serverUrl);
  std::string trimmed = Trim(selector);
  std::string provider, model;
  if (LMS_SplitProviderSelector(trimmed, provider, model) == 1) {
    if (provider != "local") {
      // Modes 2 to 4 are refused for an external provider before any request is made. Mode 1 is
      // passed on as flag 1 and mode 0 as flag 0; the attempt count and the fallback apply to the
      // local route only.
      if (mode >= 2) {
        LMS_SetError(708, "Advanced LM Studio remote MCP mode is only supported for local LM Studio models.");
        return u"";
      }
      return LMS_CallExternalProvider(provider, model, u"", history, temperature, maxTokens, mode == 1 ? 1 : 0);
    }
    // A selector with the provider "local" goes on with its model part alone.
    trimmed = model;
  }
  // The begin and end calls enclose all attempts and pauses, so LMS_IsBusy stays true between
  // retries. The external route has returned before this point and is not counted here.
  LMS_BeginRequest();
  std::u16string reply = LocalRoute(trimmed, history, temperature, maxTokens, mode, n, allowFallback != 0,
                                    serverLabel, serverUrl, allowedTools);
  LMS_EndRequest();
  return reply;
}

std::u16string LMS_ChatAdvanced(std::string_view selector, std::u16string_view system, std::u16string_view user,
                                float temperature, int32_t maxTokens, LmsToolMode toolMode, int32_t attempts,
                                int32_t allowFallback, std::string_view label, std::string_view url,
                                std::u16string_view allowedTools) {
  return LMS_ChatWithHistoryAdvanced(selector, LMS_BuildSystemUserMessages(system, user), temperature, maxTokens,
                                     toolMode, attempts, allowFallback, label, url, allowedTools);
}

std::u16string LMS_BuildSystemUserMessages(std::u16string_view system, std::u16string_view user) {
  return LMS_SystemAndUserMessages(system, user);
}

std::u16string LMS_BuildVisionMessages(std::u16string_view system, std::u16string_view prompt,
                                       std::string_view base64, std::string_view mimeType, std::string_view detailLevel) {
  if (Trim(base64).empty()) return u"";
  const detail::AiuJsonDocument doc(u"[]");
  if (doc.Handle() <= 0) return u"";
  const JsonDocHandle h = doc.Handle();
  // The first failed step latches this to false, and the && in the lambda then skips the remaining
  // steps. One check at the end is enough.
  bool built = true;
  const auto set = [&](const std::u16string& path, std::u16string_view text) {
    built = built && W_JSON_ObjectSetStringByPath(h, path, text) == 0;
  };
  // The user message takes index 0, or index 1 once a system message has filled index 0, so the
  // array has no gap.
  std::u16string user = u"[0]";
  if (!Blank(system)) {
    set(u"[0].role", u"system");
    set(u"[0].content", system);
    user = u"[1]";
  }
  // The type is trimmed and lower-cased for the data URL: " Image/JPEG " gives
  // "data:image/jpeg;base64," before the image text. A blank type counts as PNG.
  std::string mime = detail::Lower(Trim(mimeType));
  if (mime.empty()) mime = "image/png";
  const std::string detailWord = detail::Lower(Trim(detailLevel));
  set(user + u".role", u"user");
  set(user + u".content[0].type", u"text");
  set(user + u".content[0].text", Blank(prompt) ? u"Analyze the provided image." : prompt);
  set(user + u".content[1].type", u"image_url");
  set(user + u".content[1].image_url.url", JSON_Utf8ToWide("data:" + mime + ";base64," + std::string(base64)));
  // The detail member is left out altogether when no level was given.
  if (!detailWord.empty()) set(user + u".content[1].image_url.detail", JSON_Utf8ToWide(detailWord));
  if (!built) return u"";
  return W_JSON_ToString(h, 0, 0);
}

std::u16string LMS_VisionChatAdvanced(std::string_view selector, std::u16string_view system,
                                      std::u16string_view prompt, std::string_view base64, std::string_view mimeType,
                                      float temperature, int32_t maxTokens, int32_t attempts, int32_t allowFallback,
                                      std::string_view detailLevel, std::string_view outputMode) {
  const std::u16string messages = LMS_BuildVisionMessages(system, prompt, base64, mimeType, detailLevel);
  // An empty array has two causes, so the Base64 text is tested again to choose the message; both
  // share code 706.
  if (messages.empty()) {
    LMS_SetError(706, Trim(base64).empty() ? "Vision call failed: imageBase64 is empty."
                                           : "Failed to build advanced LM Studio vision payload.");
    return u"";
  }
  const std::string mode = Trim(outputMode);
  Trace("LMS_VisionChatAdvanced: endpoint=" + LMS_GetBaseUrl() + "/chat/completions" +
        (mode.empty() ? "" : ", output_mode=" + mode));
  // Tool mode 0 keeps vision chats open to external providers, since modes 2 and above are refused
  // there.
  return LMS_ChatWithHistoryAdvanced(selector, messages, temperature, maxTokens, 0, attempts, allowFallback, "", "",
                                     u"");
}

std::u16string LMS_VisionFromFileAdvanced(std::string_view selector, std::u16string_view system,
                                          std::u16string_view prompt, std::string_view path, float temperature,
                                          int32_t maxTokens, int32_t attempts, int32_t allowFallback,
                                          std::string_view detailLevel, std::string_view outputMode) {
  // A converted PNG is read into memory and removed before the chat.
  std::string data, mime;
  // An unreadable image ends the call without a chat. The MIME type comes from the reader, not
  // from the caller.
  if (!detail::LmsReadVisionFile(Trim(path), data, mime)) return u"";
  return LMS_VisionChatAdvanced(selector, system, prompt, data, mime, temperature, maxTokens, attempts,
                                allowFallback, detailLevel, outputMode);
}

std::string LMS_GetSlotModelKey(int32_t slot) { return slot == 1 || slot == 2 ? LMS_SlotModelKey(slot) : ""; }

int32_t LMS_CountNamedSlots() {
  // The lock is held over both reads, so the two keys belong to the same moment.
  const LmsSlotLockGuard lock;
  return (LMS_SlotModelKey(1).empty() ? 0 : 1) + (LMS_SlotModelKey(2).empty() ? 0 : 1);
}

}  // namespace velmaris
