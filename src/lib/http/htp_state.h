#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace velmaris {

class HttpTransfer;

/// Connection settings of the calling thread. Time-outs in milliseconds, 0 = no limit.
struct HtpSettings {
  int32_t ResolveTimeout = 0;
  int32_t ConnectTimeout = 0;
  int32_t SendTimeout = 0;
  int32_t ReceiveTimeout = 0;
  uint8_t UseProxy = 0;
  std::u16string ProxyServer;
  std::u16string ProxyBypass;
};

/// Everything the HTTP library keeps for one thread.
struct HtpThreadState {
  HtpSettings Settings;
  std::u16string LastWideResult;
  std::string LastRawResult;
  std::string ErrorLog;
  int32_t LastErrorCode = 0;
  std::string LastErrorText;
  int32_t LastHttpStatus = 0;
  std::string LastRetryAfter;  // the Retry-After header of the last 429 or 503 answer, else empty
  uint8_t Trace = 0;
  std::string LastContentType;
  int32_t UserAgentIndex = 0;
  uint8_t SpareSwitch = 0;
  uint32_t DefaultFlags = 0;
  std::string BearerKey;
  uint32_t Initialized = 0;
};

void HTP_Initialize();
void INT_EnsureInitialized();

void HTP_SetResolveTimeout(int32_t ms);
void HTP_SetConnectTimeout(int32_t ms);
void HTP_SetSendTimeout(int32_t ms);
void HTP_SetReceiveTimeout(int32_t ms);
void HTP_SetTimeouts(int32_t resolve, int32_t connect, int32_t send, int32_t receive);
void HTP_SetAllTimeouts(int32_t ms);
int32_t HTP_GetResolveTimeout();
int32_t HTP_GetConnectTimeout();
int32_t HTP_GetSendTimeout();
int32_t HTP_GetReceiveTimeout();
/// The receive time-out of a request; 0 for no request.
int32_t HTP_QueryReceiveTimeout(const HttpTransfer* request);

void HTP_EnableProxy(uint8_t flag);
void HTP_SetProxy(std::string_view server, std::string_view bypass);
std::string HTP_GetProxyServer();
std::string HTP_GetProxyBypass();
void HTP_SetTrace(uint8_t flag);
uint8_t HTP_GetTrace();
void HTP_SetUserAgentIndex(int32_t index);
int32_t HTP_GetUserAgentIndex();
void HTP_SetDefaultFlags(uint32_t flags);
uint32_t HTP_GetDefaultFlags();
void HTP_SetBearerKey(std::string_view key);
std::string HTP_GetBearerKey();
void HTP_SetSpareSwitch(uint8_t flag);
uint8_t HTP_GetSpareSwitch();

std::u16string HTP_GetWResult();
std::string HTP_GetRawResult();
int32_t HTP_GetLastHttpStatus();
/// The `Retry-After` header of the calling thread's last request when it was answered with 429 or 503; else empty.
std::string HTP_GetLastRetryAfter();
void HTP_SetError(std::string_view procedure, int32_t code, std::string_view context, std::string_view type);
void HTP_ClearError(uint8_t flag);
std::string HTP_GetLastError();
/// "The HTTP transport could not be loaded: " and the reason when no request can be made in this process (libcurl
/// is missing); empty when requests can be made.
std::string HTP_TransportProblem();
int32_t HTP_GetLastErrorCode();
std::string HTP_GetErrorLog();
std::string HTP_ErrorCodeText(int32_t code);

namespace detail {

/// The calling thread's library state.
HtpThreadState& HtpState();

/// The process-wide library lock; nullptr until the first HTP_Initialize of any thread.
std::mutex* HtpLibraryLock();

/// Writes one trace line to the "System Messages" sink (which shows nothing in command-line mode) when
/// the thread's Trace switch is on, with query values and the bearer key hidden.
void WriteHttpTrace(std::string_view line);

/// `text` with the value of every "name=value" query parameter, and the thread's bearer key, replaced.
std::string RedactForTrace(std::string_view text);

/// HTP_GetLastError without the "[date time] " stamp the error log gives its lines: the failing step, its
/// context and the error, for failure texts shown to the user.
std::string LastErrorWithoutStamp();

/// Decimal text with one leading blank for a number that is not negative.
std::string PaddedNumber(long long value);

/// The first `count` characters (code points) of UTF-8 text.
std::string FirstChars(std::string_view text, size_t count);

}  // namespace detail
}  // namespace velmaris
