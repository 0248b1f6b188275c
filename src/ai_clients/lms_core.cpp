/*
 * Keeps the client's process-wide state and the steps that the chats are built on: settings, the
 * last error, the two model slots, the request count, the chat body and the POST. Everything but
 * the thread's own error copy lives in one record, reached through State, with the plain fields
 * going through Locked and the slot data through a re-entrant slot lock. A chat calls
 * LMS_EnsureInitialized, builds its body with LMS_BuildChatBody and sends it with LMS_PostChat,
 * which changes the HTTP time-outs around the request and puts them back.
 */
#include "ai_clients/lms_core.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "ai_clients/lms_guard.h"
#include "ai_clients/openai_json_document.h"
#include "lib/containers/numeric_text.h"
#include "lib/json/json_paths.h"
#include "lib/http/htp.h"
#include "lib/json/json_mutation.h"
#include "lib/json/json_serializer.h"
#include "lib/json/json_text.h"
#include "platform/clock.h"

namespace velmaris {
namespace {

/// The settings record; the plain fields are read and written under `mutex`, the slot table and the detected
/// models under the slot lock, the lock flags only atomically.
struct LmsSettings {
  std::mutex mutex;
  std::string baseUrl{kLmsDefaultBaseUrl};
  bool initialized = false;
  bool defaultsSet = false;
  std::string apiKey;  // the client's own key; nothing in the program sets it
  // The last error of any thread; t_lastError holds the calling thread's own.
  LmsErrorState error;
  int32_t defaultAttempts = 0;
  int32_t retryFlag = 0;
  int32_t retryDelay = 0;
  int32_t ttl = 0;
  std::string lastReasoning;
  bool autoLoad = false;
  int32_t loadWait = 0;
  int32_t loadPoll = 0;
  // When set, it is called in place of sleeping in LmsPause.
  std::function<void(int32_t)> pause;

  std::atomic<int32_t> inFlight{0};
  std::atomic<int32_t> externalLock{0};
  std::atomic<int32_t> slotLock{0};
  // A default id means that no thread holds the slot lock.
  std::atomic<std::thread::id> slotOwner{};
  // Only the thread that owns the slot lock touches the depth, so it needs no atomic.
  int32_t slotDepth = 0;

  // Guarded by the slot lock.
  LmsDetectedModels detected;
  // Slot numbers start at 1, so slot 1 is element 0.
  std::array<LmsModelSlot, 2> slots;
  bool slotsCreated = false;
  int32_t namedSlots = 0;
  int32_t alternation = 0;

  detail::LmsGuardByte lockGuard;
  detail::LmsGuardByte releaseGuard;
  detail::LmsGuardByte beginGuard;
  detail::LmsGuardByte endGuard;
};

LmsSettings& State() {
  // Built on first use, so it does not depend on the order in which static objects of other
  // sources are set up. The language makes this first construction happen once even with several
  // threads.
  static LmsSettings settings;
  return settings;
}

// Requests on several threads would overwrite each other's reason in the shared record; each
// thread reads its own here.
thread_local LmsErrorState t_lastError;

// Runs the function under the mutex and returns its result by value, so a returned field is copied
// before the mutex is released. The function must not call anything that uses Locked again:
// std::mutex is not recursive and the thread would block on itself.
template <typename F>
auto Locked(F&& f) {
  LmsSettings& s = State();
  const std::lock_guard<std::mutex> lock(s.mutex);
  return f(s);
}

void ClearSlot(LmsModelSlot& slot) { slot = LmsModelSlot{}; }

}  // namespace

namespace detail {

// Strips blanks only; tabs and line breaks at the ends stay.
std::string Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::u16string Trim(std::u16string_view text) { return std::u16string(TrimmedView(text)); }

std::string Lower(std::string_view text) { return AsciiLower(text); }

bool SameText(std::string_view a, std::string_view b) { return Lower(Trim(a)) == Lower(Trim(b)); }

// A "\r\n" pair becomes one blank and so does a lone "\n", while a lone "\r" is kept: "a\r\nb\nc"
// gives "a b c".
std::string LineBreaksAsBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out.push_back(' ');
      ++i;
    } else {
      out.push_back(text[i] == '\n' ? ' ' : text[i]);
    }
  }
  return out;
}

// Falls back from the argument to the stored default and then to 3, which covers a call before
// initialisation, when the default is still 0. A request for 25 attempts gives 10.
int32_t LmsAttemptCount(int32_t attempts) {
  int32_t n = attempts > 0 ? attempts : LMS_GetDefaultAttempts();
  if (n <= 0) n = 3;
  return std::clamp(n, 1, 10);
}

int32_t LmsRetryDelay() {
  constexpr int32_t kMinDelayMs = 50;
  constexpr int32_t kShortDelayMs = 350;
  constexpr int32_t kMaxDelayMs = 5000;
  // A delay below 50 ms, such as the 0 stored before initialisation, gives 350 ms, not 50; 9000
  // gives 5000.
  const int32_t delay = LMS_GetRetryDelay();
  if (delay < kMinDelayMs) return kShortDelayMs;
  return std::min(delay, kMaxDelayMs);
}

void LmsPause(int32_t ms) {
  // The function is copied out under the mutex and called after it is released, so a long pause
  // does not block the settings and the function may use them itself.
  const auto pause = Locked([](LmsSettings& s) { return s.pause; });
  if (pause) {
    pause(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0)));
  }
}

// Milliseconds since local midnight: 01:02:03.004 gives 3723004. The value starts again at
// midnight and follows changes of the clock, so a difference of two values can be negative.
int32_t LmsTimeOfDayMs() {
  const LocalDateTime now = LocalNow();
  return ((now.hour * 60 + now.minute) * 60 + now.second) * 1000 + now.millisecond;
}

LmsDetectedModels LmsDetected() {
  const LmsSlotLockGuard lock;
  return State().detected;
}

void LmsSetDetected(const LmsDetectedModels& models) {
  const LmsSlotLockGuard lock;
  State().detected = models;
}

// These hand out references into the record without locking. The caller must hold the slot lock
// for as long as it uses them.
int32_t& LmsNamedSlotCount() { return State().namedSlots; }
int32_t& LmsAlternation() { return State().alternation; }

// Also takes no lock: the pointer leads into the live table, so the caller must hold the slot lock
// while using it. Numbers other than 1 and 2 give null.
LmsModelSlot* LmsSlot(int32_t slot) {
  if (slot != 1 && slot != 2) return nullptr;
  return &State().slots[static_cast<size_t>(slot - 1)];
}

int32_t LmsSimple(std::string_view verb, std::string_view url, std::string_view body, std::u16string& reply) {
  reply.clear();
  HTP_ClearError(0);
  // The key is copied out so that the mutex is not held while the request runs.
  const std::string key = Locked([](LmsSettings& s) { return s.apiKey; });
  HtpHeaderList headers;
  HTP_BuildJsonHeaders(headers, key, "application/json; charset=utf-8");
  std::string raw;
  const int32_t status = HTP_RequestWithResult(verb, url, body, 0, -1, headers, raw);
  // The charset comes from the content type of the request just made, so no other request may come
  // between the two. An empty body leaves the reply empty, and the status is returned unchanged.
  if (!raw.empty()) reply = HTP_DecodeByCharset(raw, HtpState().LastContentType);
  return status;
}

}  // namespace detail

// May be called again to change the base URL: this clears the errors and the detected models but
// leaves the model slots alone. A blank address selects the default one.
void LMS_Initialize(std::string_view baseUrl) {
  std::string base = detail::Trim(baseUrl);
  if (base.empty()) base = kLmsDefaultBaseUrl;
  HTP_Initialize();
  Locked([&](LmsSettings& s) {
    s.baseUrl = base;
    s.error = LmsErrorState{};
    s.initialized = true;
    // The option defaults are set only the first time, so a later call keeps what the option
    // setters have stored.
    if (!s.defaultsSet) {
      s.defaultsSet = true;
      s.defaultAttempts = 3;
      s.retryFlag = 1;
      s.retryDelay = 350;
      s.ttl = 0;
      s.lastReasoning.clear();
      s.autoLoad = true;
      s.loadWait = 20000;
      s.loadPoll = 500;
    }
    return 0;
  });
  t_lastError = LmsErrorState{};
  // Done outside the Locked call because the detected models belong to the slot lock, not to the
  // mutex.
  detail::LmsSetDetected(LmsDetectedModels{});
  State().externalLock.store(0);
}

void LMS_EnsureInitialized() {
  if (!LMS_IsInitialized()) LMS_Initialize("");
}

bool LMS_IsInitialized() {
  return Locked([](LmsSettings& s) { return s.initialized; });
}

std::string LMS_GetBaseUrl() {
  return Locked([](LmsSettings& s) { return s.baseUrl; });
}

void LMS_SetError(int32_t code, std::string_view text) {
  LmsErrorState error{code, std::string(text)};
  // The thread's copy is taken first because the shared record then receives the text by move.
  t_lastError = error;
  Locked([&](LmsSettings& s) {
    s.error = std::move(error);
    return 0;
  });
}

// Leaves the code as it is, so a caller can add a text to a code set earlier; LMS_SetErrorCode
// does the reverse.
void LMS_SetErrorText(std::string_view text) {
  t_lastError.text = std::string(text);
  Locked([&](LmsSettings& s) {
    s.error.text = std::string(text);
    return 0;
  });
}

void LMS_SetErrorCode(int32_t code) {
  t_lastError.code = code;
  Locked([&](LmsSettings& s) {
    s.error.code = code;
    return 0;
  });
}

LmsErrorState LMS_GetErrorState() {
  return Locked([](LmsSettings& s) { return s.error; });
}

LmsErrorState LMS_GetThreadErrorState() { return t_lastError; }

std::string LMS_GetLastReasoning() {
  return Locked([](LmsSettings& s) { return s.lastReasoning; });
}

void LMS_SetLastReasoning(std::string_view utf8) {
  Locked([&](LmsSettings& s) {
    s.lastReasoning = std::string(utf8);
    return 0;
  });
}

// Waits without limit, polling every 5 ms. The lock is not re-entrant: a thread that takes it
// twice waits until another thread releases it.
void LMS_LockAcquire() {
  const detail::LmsGuardScope guard(State().lockGuard);
  int32_t expected = 0;
  while (!State().externalLock.compare_exchange_strong(expected, 1)) {
    // A failed exchange writes the value it found, 1, into expected. Without the reset the next
    // round would compare 1 with 1 and succeed while the lock is still held.
    expected = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void LMS_LockRelease() {
  // Uses a different guard from LMS_LockAcquire, so a release does not need the one that a waiting
  // thread holds during its loop.
  const detail::LmsGuardScope guard(State().releaseGuard);
  State().externalLock.store(0);
}

void LMS_SlotLockEnter() {
  LmsSettings& s = State();
  const std::thread::id self = std::this_thread::get_id();
  // Only this thread can have stored its own id, so a match proves that it already holds the lock.
  // It then just goes one level deeper, which lets locked functions call each other.
  if (s.slotOwner.load() == self) {
    ++s.slotDepth;
    return;
  }
  int32_t expected = 0;
  while (!s.slotLock.compare_exchange_strong(expected, 1)) {
    // Reset for the same reason as in LMS_LockAcquire.
    expected = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Owner and depth are written only after the exchange has won the lock.
  s.slotOwner.store(self);
  s.slotDepth = 1;
}

void LMS_SlotLockLeave() {
  LmsSettings& s = State();
  // A call from a thread that does not hold the lock has no effect.
  if (s.slotOwner.load() != std::this_thread::get_id()) return;
  if (s.slotDepth < 2) {
    s.slotDepth = 0;
    // The owner is cleared before the lock is freed. In the other order a new holder could store
    // its id in between and have it wiped out. After two enters, the first leave lowers the depth
    // to 1 and the second gets here.
    s.slotOwner.store(std::thread::id{});
    s.slotLock.store(0);
  } else {
    --s.slotDepth;
  }
}

void LMS_ResetModelSlots() {
  const LmsSlotLockGuard lock;
  LmsSettings& s = State();
  for (LmsModelSlot& slot : s.slots) ClearSlot(slot);
  s.namedSlots = 0;
  s.alternation = 0;
  s.slotsCreated = true;
}

bool LMS_SlotTableCreated() {
  const LmsSlotLockGuard lock;
  return State().slotsCreated;
}

void LMS_ClearModelSlot(int32_t slot) {
  const LmsSlotLockGuard lock;
  if (LmsModelSlot* record = detail::LmsSlot(slot)) ClearSlot(*record);
}

void LMS_SetModelSlot(int32_t slot, std::string_view name) {
  const LmsSlotLockGuard lock;
  LmsModelSlot* record = detail::LmsSlot(slot);
  if (record == nullptr) return;
  std::string trimmed = detail::Trim(name);
  // Cut before the comparison below, so that setting the same overlong name again matches the
  // shortened one already stored.
  if (trimmed.size() > kLmsSlotNameLimit) trimmed.resize(kLmsSlotNameLimit);
  if (trimmed.empty()) {
    ClearSlot(*record);
    return;
  }
  // Another model starts with a fresh record. The same name in other letter case keeps the
  // record's other fields and changes only the stored spelling.
  if (!detail::SameText(trimmed, record->name)) ClearSlot(*record);
  record->name = trimmed;
}

int32_t LMS_FindModelSlot(std::string_view name) {
  // A blank name has to be turned away here, as it would otherwise match an empty slot.
  if (detail::Trim(name).empty()) return 0;
  const LmsSlotLockGuard lock;
  for (int32_t slot = 1; slot <= 2; ++slot) {
    if (detail::SameText(detail::LmsSlot(slot)->name, name)) return slot;
  }
  return 0;
}

LmsModelSlot LMS_GetModelSlot(int32_t slot) {
  const LmsSlotLockGuard lock;
  const LmsModelSlot* record = detail::LmsSlot(slot);
  // Returns a copy, so it stays unchanged after the lock is released; a wrong number gives an
  // empty record.
  return record == nullptr ? LmsModelSlot{} : *record;
}

void LMS_SetModelTtl(int32_t seconds) {
  // Held between 0 and 86400. At 0, LMS_BuildChatBody leaves the ttl member out.
  Locked([&](LmsSettings& s) { return s.ttl = std::clamp(seconds, 0, 86400); });
}

int32_t LMS_GetModelTtl() {
  return Locked([](LmsSettings& s) { return s.ttl; });
}

void LMS_SetRetryOptions(int32_t attempts, int32_t retryFlag, int32_t delayMs) {
  Locked([&](LmsSettings& s) {
    s.defaultAttempts = std::clamp(attempts, 1, 10);
    s.retryFlag = retryFlag != 0 ? 1 : 0;
    // Uses the same limits as LmsRetryDelay: 20 is stored as 350 and 9000 as 5000.
    s.retryDelay = delayMs < 50 ? 350 : std::min(delayMs, 5000);
    return 0;
  });
}

int32_t LMS_GetDefaultAttempts() {
  return Locked([](LmsSettings& s) { return s.defaultAttempts; });
}

int32_t LMS_GetRetryFlag() {
  return Locked([](LmsSettings& s) { return s.retryFlag; });
}

int32_t LMS_GetRetryDelay() {
  return Locked([](LmsSettings& s) { return s.retryDelay; });
}

void LMS_SetAutoLoadOptions(int32_t autoLoad, int32_t loadWaitMs, int32_t pollMs) {
  Locked([&](LmsSettings& s) {
    s.autoLoad = autoLoad != 0;
    // Zero or a negative number keeps the stored wait, and the poll interval works the same way; a
    // positive one is brought into range, so 500 becomes 1000.
    if (loadWaitMs > 0) s.loadWait = std::clamp(loadWaitMs, 1000, 120000);
    if (pollMs > 0) s.loadPoll = std::clamp(pollMs, 100, 5000);
    return 0;
  });
}

bool LMS_GetAutoLoad() {
  return Locked([](LmsSettings& s) { return s.autoLoad; });
}

int32_t LMS_GetLoadWait() {
  return Locked([](LmsSettings& s) { return s.loadWait; });
}

int32_t LMS_GetLoadPoll() {
  return Locked([](LmsSettings& s) { return s.loadPoll; });
}

void LMS_BeginRequest() {
  const detail::LmsGuardScope guard(State().beginGuard);
  State().inFlight.fetch_add(1);
}

void LMS_EndRequest() {
  const detail::LmsGuardScope guard(State().endGuard);
  int32_t current = State().inFlight.load();
  // A failed exchange reloads current, so the loop tests the new count each time. It stops at 0,
  // which keeps an unmatched end call from making the count negative.
  while (current > 0 && !State().inFlight.compare_exchange_weak(current, current - 1)) {
  }
}

bool LMS_IsBusy() { return State().inFlight.load() > 0; }
int32_t LMS_GetActiveRequests() { return State().inFlight.load(); }

// Writes three decimals and drops closing zeros, but leaves one digit after the point: "0.250"
// becomes "0.25" and "1.000" becomes "1.0". Digits that widening the float adds further back do
// not reach the JSON.
std::string LMS_TemperatureText(float temperature) {
  std::string text = FixedPointText(static_cast<double>(temperature), 3);
  while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
  return text;
}

std::u16string LMS_BuildChatBody(std::string_view model, std::u16string_view messages, float temperature,
                                 int32_t maxTokens, std::u16string_view tools) {
  const detail::AiuJsonDocument doc(u"{}");
  if (doc.Handle() <= 0) return u"";
  // Zero and negative temperatures are replaced by 0.7, so a caller cannot send 0. In the same way
  // a token limit that is not positive becomes 100.
  const std::string temperatureText = temperature <= 0 ? "0.7" : LMS_TemperatureText(temperature);
  W_JSON_ObjectSetStringByPath(doc.Handle(), u"model", JSON_Utf8ToWide(model));
  W_JSON_ObjectSetNumberByPath(doc.Handle(), u"temperature", detail::JsonNumberValue(JSON_Utf8ToWide(temperatureText)));
  W_JSON_ObjectSetNumberByPath(doc.Handle(), u"max_tokens", maxTokens > 0 ? maxTokens : 100);
  // Streaming is off because the reply is read as one JSON body.
  W_JSON_ObjectSetBooleanByPath(doc.Handle(), u"stream", 0);
  // The messages are inserted as JSON, not as a string. If that fails the result is empty, which
  // LmsPostLocalChat reports as error 704.
  if (W_JSON_SetRawJsonByPath(doc.Handle(), u"messages", messages) != 0) return u"";
  if (!detail::TrimmedView(tools).empty()) {
    // Tools that cannot be inserted do not stop the chat; the request goes out without them and
    // without tool_choice.
    if (W_JSON_SetRawJsonByPath(doc.Handle(), u"tools", tools) == 0) {
      W_JSON_ObjectSetStringByPath(doc.Handle(), u"tool_choice", u"auto");
    } else {
      W_JSON_ObjectRemoveKey(doc.Handle(), u"tools");  // a failed graft leaves its member behind
    }
  }
  const int32_t ttl = LMS_GetModelTtl();
  if (ttl > 0) W_JSON_ObjectSetNumberByPath(doc.Handle(), u"ttl", ttl);
  return W_JSON_ToString(doc.Handle(), 0, 0);
}

// Hands back all four current time-outs for LMS_RestoreTimeouts but changes only three; the
// resolve time-out stays in force.
void LMS_ApplyChatTimeouts(int32_t& resolve, int32_t& connect, int32_t& send, int32_t& receive) {
  HtpSettings& settings = detail::HtpState().Settings;
  resolve = settings.ResolveTimeout;
  connect = settings.ConnectTimeout;
  send = settings.SendTimeout;
  receive = settings.ReceiveTimeout;
  HTP_SetConnectTimeout(30000);
  HTP_SetSendTimeout(120000);
  HTP_SetReceiveTimeout(-1);
}

// The setters would turn a kept 0 (no limit) into their defaults: the kept values go back as they were.
void LMS_RestoreTimeouts(int32_t resolve, int32_t connect, int32_t send, int32_t receive) {
  HtpSettings& settings = detail::HtpState().Settings;
  settings.ResolveTimeout = resolve;
  settings.ConnectTimeout = connect;
  settings.SendTimeout = send;
  settings.ReceiveTimeout = receive;
}

bool LMS_PostChat(std::u16string_view body, int32_t& status, std::u16string& reply) {
  return detail::LmsPostJson(LMS_GetBaseUrl() + "/chat/completions", body, status, reply);
}

namespace detail {
// The two time-out calls must stay paired around the request, or the chat limits would remain for
// later HTTP calls. Only a status from 200 to 299 gives true; with any other status the reply
// still holds whatever body came back.
bool LmsPostJson(std::string_view url, std::u16string_view body, int32_t& status, std::u16string& reply) {
  int32_t resolve = 0, connect = 0, send = 0, receive = 0;
  LMS_ApplyChatTimeouts(resolve, connect, send, receive);
  // A vision body runs past the HTTP library's conversion limit; the JSON library's conversion has none.
  status = detail::LmsSimple("POST", url, JSON_WideToUtf8(body), reply);
  LMS_RestoreTimeouts(resolve, connect, send, receive);
  return status >= 200 && status <= 299;
}
}  // namespace detail

// An empty function brings back the normal sleep in LmsPause.
void LMS_SetPauseFunction(std::function<void(int32_t)> pause) {
  Locked([&](LmsSettings& s) {
    s.pause = std::move(pause);
    return 0;
  });
}

}  // namespace velmaris
