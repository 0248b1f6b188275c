/*
 * Turns a chat request into an answer or a recorded error. An external provider gets one routed
 * call; for a local model, LMS_ChatWithRetry resolves a primary and perhaps a fallback model and
 * loops over them until one gives non-blank text. After two empty rounds LMS_RewritePrompt has the
 * primary model reword the prompt, and LMS_DirectAnswerPrompt supplies the wording when that reply
 * is blank too. Errors travel through the thread's error state, which is cleared at entry and read
 * after an empty reply.
 */
#include "ai_clients/lms_retry.h"

#include <algorithm>
#include <limits>

#include "ai_clients/lms_chat.h"
#include "ai_clients/lms_core.h"
#include "ai_clients/lms_models.h"
#include "ai_clients/lms_router.h"
#include "ai_clients/lms_selector.h"
#include "ai_clients/lms_tools.h"
#include "lib/json/json_tables.h"
#include "lib/http/htp.h"
#include "lib/json/json_text.h"

namespace velmaris {
namespace {

using detail::Trim;

constexpr int32_t kDayMs = 86400000;
constexpr size_t kTraceErrorChars = 220;

void Trace(int32_t level, std::string_view line) { DEBUG_Trace(level, JSON_Utf8ToWide(line)); }

/// The token budget after the rewrite: twice the caller's, or the caller's plus 1024 when doubling does not grow it.
int32_t RecoveryBudget(int32_t maxTokens) {
  // 1000 gives 2000. 0 doubles to 0 and so becomes 1024. 1500000000 doubles to 3000000000, which
  // as a signed 32-bit value is -1294967296, so 1500001024 is used. Near the top of the range the
  // sum stops at the int32 maximum.
  const int64_t doubled = 2 * static_cast<int64_t>(maxTokens);
  const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(doubled));  // 32-bit signed product
  if (maxTokens >= product) {
    return maxTokens > std::numeric_limits<int32_t>::max() - 1024 ? std::numeric_limits<int32_t>::max()
                                                                  : maxTokens + 1024;
  }
  return product;
}

/// One model call of the local route, with its timing and slot statistics.
std::u16string TimedCall(const std::string& model, std::u16string_view system, const std::u16string& prompt,
                         float temperature, int32_t budget, bool useTools) {
  const int32_t start = detail::LmsTimeOfDayMs();
  LMS_SlotRequestStarted(model);
  std::u16string reply =
      useTools ? LMS_ChatWithTools(model, system, prompt, temperature, budget, kLmsDefaultToolTurns)
               : LMS_ChatLocalWithSystem(model, system, prompt, temperature, budget);
  int32_t elapsed = detail::LmsTimeOfDayMs() - start;
  // The time of day starts again at midnight: a call from 86399500 to 700 gives -86398800, and
  // adding a day makes it 1200.
  if (elapsed < 0) elapsed += kDayMs;
  LMS_SlotRequestFinished(model, elapsed);
  return reply;
}

/// Brackets the local route with the in-flight count.
class InFlight {
 public:
  InFlight() { LMS_BeginRequest(); }
  ~InFlight() { LMS_EndRequest(); }
  // A copy would end the same request twice.
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
};

}  // namespace

std::u16string LMS_ChatWithRetry(std::string_view selector, std::u16string_view system, std::u16string_view prompt,
                                 float temperature, int32_t maxTokens, int32_t attempts, int32_t allowFallback,
                                 int32_t useTools) {
  int32_t n = detail::LmsAttemptCount(attempts);
  const int32_t d = detail::LmsRetryDelay();

  std::u16string reply;
  std::u16string currentPrompt(prompt);
  int32_t budget = maxTokens;
  int32_t emptyAttempts = 0;
  bool rewritten = false;
  LMS_SetError(0, "");
  LMS_SetLastReasoning("");

  std::string provider, model;
  std::string local = Trim(selector);
  if (LMS_SplitProviderSelector(local, provider, model) == 1) {
    if (provider != "local") {
      return LMS_CallExternalProvider(provider, model, system, prompt, temperature, maxTokens, useTools);
    }
    local = model;
  }

  // The rewrite needs two empty rounds behind it, so it first runs in round 3; with fewer rounds
  // it would never be reached.
  n = std::max(n, 3);
  // Lasts until whichever return below is taken, pauses included. External calls have returned
  // before this point.
  const InFlight inFlight;
  std::string primary, fallback;
  LMS_ResolveModelSelection(local, allowFallback != 0, primary, fallback);
  if (Trim(primary).empty()) {
    // The error state was cleared at entry, so text found here came up since then; it wins over
    // the fixed sentence.
    const std::string left = LMS_GetThreadErrorState().text;
    LMS_SetError(705, Trim(left).empty() ? std::string("No currently loaded model available.") : left);
    return u"";
  }
  for (int32_t i = 1; i <= n; ++i) {
    if (emptyAttempts >= 2 && !rewritten) {
      const std::u16string r = LMS_RewritePrompt(primary, system, prompt);
      if (!detail::TrimmedView(r).empty()) currentPrompt = r;
      // Computed from the caller's value and kept, like the new prompt, for the remaining rounds
      // and for both models.
      budget = RecoveryBudget(maxTokens);
      rewritten = true;
      Trace(4, "LM Studio retry recovery: using rewritten prompt and doubled max_tokens=" + std::to_string(budget));
    }
    reply = TimedCall(primary, system, currentPrompt, temperature, budget, useTools != 0);
    if (!detail::TrimmedView(reply).empty()) return reply;
    std::string lastError = Trim(LMS_GetThreadErrorState().text);
    if (!fallback.empty()) {
      reply = TimedCall(fallback, system, currentPrompt, temperature, budget, useTools != 0);
      if (!detail::TrimmedView(reply).empty()) return reply;
      // The fallback's error replaces the primary's, even when it is blank.
      lastError = Trim(LMS_GetThreadErrorState().text);
    }
    // Counts rounds, not calls: a primary and a fallback that both come back empty add one.
    ++emptyAttempts;
    const int32_t detected = LMS_DetectModels();
    std::string text;
    if (detected <= 0 || !LMS_IsModelLoaded(primary)) {
      Trace(4, "LM Studio empty response: loaded model list is empty or reloading.");
      text = "LM Studio returned an empty response while the model appears to be reloading.";
    } else if (!lastError.empty()) {
      text = lastError;
    } else {
      text = "LM Studio returned empty assistant content after attempt " + std::to_string(i) + " of " +
             std::to_string(n) + ".";
    }
    LMS_SetErrorText(text);
    Trace(4, "LM Studio empty response: attempt=" + std::to_string(i) + "/" + std::to_string(n) + ", primary='" +
                 primary + "', fallback='" + fallback + "', last_error='" + detail::FirstChars(text, kTraceErrorChars) +
                 "'");
    // The wait grows with the round: with d = 100 it is 100, then 200, then 300.
    detail::LmsPause(i * d);
  }
  // Only the code is passed here; the text was set in the last round.
  LMS_SetErrorCode(706);
  return u"";
}

// The result is not blank even when the model says nothing, because the substitute prompt contains
// fixed sentences.
std::u16string LMS_RewritePrompt(std::string_view model, std::u16string_view system, std::u16string_view prompt) {
  std::u16string request =
      u"Rewrite the following task prompt so it is clearer, easier to answer, "
      u"and less likely to produce an empty response. Preserve intent, constraints, "
      u"names, and output requirements. Do not answer the task. Return only the rewritten prompt.\r\n\r\n";
  const std::u16string s = Trim(system);
  if (!s.empty()) request += u"System context:\r\n" + s + u"\r\n\r\n";
  request += u"Original prompt:\r\n" + Trim(prompt);
  // JsonQuoted has to supply the quotes and escapes: a raw quote or line break in the prompt would
  // break the array.
  const std::u16string messages =
      u"[{\"role\":\"system\",\"content\":\"You rewrite prompts for clarity and reliability. Return only the "
      u"rewritten prompt text.\"},{\"role\":\"user\",\"content\":" +
      detail::JsonQuoted(request) + u"}]";
  std::u16string answer = LMS_ChatLocal(model, messages, 0.2f, 1024);
  if (detail::TrimmedView(answer).empty()) answer = LMS_DirectAnswerPrompt(system, prompt);
  return Trim(answer);
}

std::u16string LMS_DirectAnswerPrompt(std::u16string_view system, std::u16string_view prompt) {
  std::u16string text;
  const std::u16string s = Trim(system);
  if (!s.empty()) text += u"System context:\r\n" + s + u"\r\n\r\n";
  text += u"Task:\r\n" + Trim(prompt) +
          u"\r\n\r\nReturn a direct final answer. Do not leave the reply empty. "
          u"If the request has multiple parts, answer all parts clearly.";
  return text;
}

}  // namespace velmaris
