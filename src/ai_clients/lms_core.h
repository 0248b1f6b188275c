#pragma once
// The local model-server (LM Studio) client's core: its one process-wide settings record and error state,
// initialisation, the external-call lock and the re-entrant slot lock, the two model slots, the in-flight
// count, the chat-completions body and the chat POST. 8-bit texts are UTF-8, wide texts UTF-16.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmaris {

inline constexpr std::string_view kLmsDefaultBaseUrl = "http://127.0.0.1:1234/v1";
inline constexpr size_t kLmsSlotNameLimit = 255;

/// The client's last outcome: 0 or one of the codes 702 to 708, and its text.
struct LmsErrorState {
  int32_t code = 0;
  std::string text;
};

/// One of the two model slots that spread requests over two loaded model instances.
struct LmsModelSlot {
  std::string name;  // at most 255 characters
  int32_t started = 0;
  int32_t finished = 0;
  int32_t inFlight = 0;
  int32_t lastStart = 0;   // ms since local midnight
  int32_t lastFinish = 0;  // ms since local midnight
  double meanLatency = 0.0;
};

/// The detected-model list: model key and instance id of slot 1 and slot 2.
struct LmsDetectedModels {
  std::string key1;
  std::string key2;
  std::string id1;
  std::string id2;
};

void LMS_Initialize(std::string_view baseUrl);
/// LMS_Initialize("") when the client is not initialised yet.
void LMS_EnsureInitialized();
bool LMS_IsInitialized();
std::string LMS_GetBaseUrl();

// Error state: the process-wide record every LMS_ operation writes, and the calling thread's own copy of
// what its last operation recorded (so a caller reads its own outcome while other threads use the client).
void LMS_SetError(int32_t code, std::string_view text);
/// Replaces the text, keeping the code.
void LMS_SetErrorText(std::string_view text);
/// Replaces the code, keeping the text.
void LMS_SetErrorCode(int32_t code);
LmsErrorState LMS_GetErrorState();
LmsErrorState LMS_GetThreadErrorState();

std::string LMS_GetLastReasoning();
void LMS_SetLastReasoning(std::string_view utf8);

void LMS_LockAcquire();
void LMS_LockRelease();
/// Takes the external-call lock for its lifetime.
class LmsExternalCallGuard {
 public:
  LmsExternalCallGuard() { LMS_LockAcquire(); }
  ~LmsExternalCallGuard() { LMS_LockRelease(); }
  LmsExternalCallGuard(const LmsExternalCallGuard&) = delete;
  LmsExternalCallGuard& operator=(const LmsExternalCallGuard&) = delete;
};

void LMS_SlotLockEnter();
void LMS_SlotLockLeave();
/// Holds the slot lock for its lifetime.
class LmsSlotLockGuard {
 public:
  LmsSlotLockGuard() { LMS_SlotLockEnter(); }
  ~LmsSlotLockGuard() { LMS_SlotLockLeave(); }
  LmsSlotLockGuard(const LmsSlotLockGuard&) = delete;
  LmsSlotLockGuard& operator=(const LmsSlotLockGuard&) = delete;
};

void LMS_ResetModelSlots();
bool LMS_SlotTableCreated();
void LMS_ClearModelSlot(int32_t slot);
void LMS_SetModelSlot(int32_t slot, std::string_view name);
int32_t LMS_FindModelSlot(std::string_view name);
/// A copy of slot 1 or 2 (an empty slot for other numbers).
LmsModelSlot LMS_GetModelSlot(int32_t slot);

void LMS_SetModelTtl(int32_t seconds);
int32_t LMS_GetModelTtl();
void LMS_SetRetryOptions(int32_t attempts, int32_t retryFlag, int32_t delayMs);
int32_t LMS_GetDefaultAttempts();
int32_t LMS_GetRetryFlag();
int32_t LMS_GetRetryDelay();
void LMS_SetAutoLoadOptions(int32_t autoLoad, int32_t loadWaitMs, int32_t pollMs);
bool LMS_GetAutoLoad();
int32_t LMS_GetLoadWait();
int32_t LMS_GetLoadPoll();

void LMS_BeginRequest();
void LMS_EndRequest();
bool LMS_IsBusy();
int32_t LMS_GetActiveRequests();

std::u16string LMS_BuildChatBody(std::string_view model, std::u16string_view messages, float temperature,
                                 int32_t maxTokens, std::u16string_view tools);
bool LMS_PostChat(std::u16string_view body, int32_t& status, std::u16string& reply);
void LMS_ApplyChatTimeouts(int32_t& resolve, int32_t& connect, int32_t& send, int32_t& receive);
void LMS_RestoreTimeouts(int32_t resolve, int32_t connect, int32_t send, int32_t receive);

/// The temperature as the client writes it into texts: "0.0##" (one to three decimals).
std::string LMS_TemperatureText(float temperature);

/// Replaces the pause between retries and polls (tests record pauses instead of waiting); an empty function
/// restores the real sleep.
void LMS_SetPauseFunction(std::function<void(int32_t)> pause);

namespace detail {
/// Sleeps `ms` milliseconds through the pause seam.
void LmsPause(int32_t ms);
/// The attempts of a retried call: the caller's count, else the default (3 when none is set), held to 1..10.
int32_t LmsAttemptCount(int32_t attempts);
/// The pause unit between retries: the set delay held to 5000 ms (350 ms when under 50 ms).
int32_t LmsRetryDelay();
/// Milliseconds since local midnight.
int32_t LmsTimeOfDayMs();
/// The detected-model list (read and written under the slot lock).
LmsDetectedModels LmsDetected();
void LmsSetDetected(const LmsDetectedModels& models);
/// Named-slot count and alternation counter (under the slot lock).
int32_t& LmsNamedSlotCount();
int32_t& LmsAlternation();
/// Direct access to a slot record under the slot lock; nullptr for numbers other than 1 and 2.
LmsModelSlot* LmsSlot(int32_t slot);
/// A POST of a JSON body (sent as UTF-8) under the chat time-outs, the thread's time-outs restored after it;
/// true for a status in 200 to 299.
bool LmsPostJson(std::string_view url, std::u16string_view body, int32_t& status, std::u16string& reply);
/// One request of the client with its own key only (never the thread's default bearer key): JSON content
/// type, the reply decoded by its charset. The status as `HTP_RequestWithResult` gives it.
int32_t LmsSimple(std::string_view verb, std::string_view url, std::string_view body, std::u16string& reply);
/// The text with every CR LF, then every remaining LF, replaced by one blank.
std::string LineBreaksAsBlanks(std::string_view text);
/// `text` without blanks at both ends.
std::string Trim(std::string_view text);
std::u16string Trim(std::u16string_view text);
std::string Lower(std::string_view text);
bool SameText(std::string_view a, std::string_view b);
}  // namespace detail

}  // namespace velmaris
