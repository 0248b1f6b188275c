/*
 * Holds the HTTP library's settings, last results and error record, one set per thread, and builds
 * its log and trace texts. Nearly every function reads or writes t_state, so no lock is needed and
 * a setting made on one thread does not reach another. HTP_Initialize gives a thread its defaults
 * and should run before the setters, because it resets the bearer key, agent index and flags.
 * HTP_SetError formats each failure into LastErrorText and appends it to ErrorLog, passing the
 * context through RedactForTrace, which WriteHttpTrace also uses. Only the library lock is shared
 * by the whole process.
 */
#include "lib/http/htp_state.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "lib/containers/system_messages.h"
#include "lib/http/htp_text.h"
#include "platform/http_transport.h"
#include "platform/clock.h"

namespace velmaris {
namespace {

constexpr int32_t kDefaultResolve = 5000;
constexpr int32_t kDefaultConnect = 10000;
constexpr int32_t kDefaultSend = 15000;
// 720000 ms is 12 minutes, far above the other limits.
constexpr int32_t kDefaultReceive = 720000;
constexpr size_t kLogLimit = 16384;
// Cutting down to half the limit leaves room for many more lines before the log has to be trimmed
// again.
constexpr size_t kLogKeep = 8192;
constexpr size_t kProxyTextLimit = 256;

thread_local HtpThreadState t_state;

std::once_flag g_lock_once;
std::mutex* g_library_lock = nullptr;
// Set after g_library_lock, so a thread that reads true also sees the finished pointer.
std::atomic<bool> g_lock_ready{false};

// Maps a caller's value to a stored one: for sending, -1 gives 0 (no limit), 0 or -5 gives the
// default 15000, and 2500 stays 2500.
int32_t TimeoutValue(int32_t ms, int32_t fallback) {
  if (ms == -1) return 0;
  if (ms <= 0) return fallback;
  return ms;
}

struct CodeText {
  int32_t code;
  const char* text;
};

// Searched before kSystemTexts. The array size is written out, so it has to change together with
// the entries.
constexpr std::array<CodeText, 27> kHttpCodeTexts{{
    {12002, "Request timed out"},
    {12029, "Cannot connect to server"},
    {12007, "Server name could not be resolved"},
    {12030, "Connection aborted"},
    {12031, "Connection reset"},
    {12005, "Invalid URL format"},
    {12037, "SSL certificate date invalid"},
    {12038, "SSL certificate common name mismatch"},
    {12057, "SSL certificate revocation check failed"},
    {12170, "SSL certificate revoked"},
    {12179, "SSL certificate uses weak signature"},
    {12157, "Security channel error"},
    {12164, "Server unreachable"},
    {12015, "Login failed"},
    {12172, "WinHTTP not initialized"},
    {12166, "Proxy server unreachable"},
    {12169, "Redirect requires protocol change"},
    {12163, "Internet connection unavailable"},
    {12019, "Incorrect handle state"},
    {12018, "Incorrect handle type"},
    {12017, "Operation cancelled"},
    {12032, "Request must be resent"},
    {12175, "Secure connection failed"},
    {12012, "WinHTTP is shutting down"},
    {12006, "URL scheme not recognized"},
    {12150, "Header not found"},
    {0, "OK"},
}};

/// The operating system's texts for the other codes the library records.
constexpr std::array<CodeText, 13> kSystemTexts{{
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {14, "Not enough memory resources are available to complete this operation."},
    {53, "The network path was not found."},
    {87, "The parameter is incorrect."},
    {1418, "Thread does not have a clipboard open."},
    {1627, "Function failed during execution."},
    {12004, "An internal error occurred in the Microsoft Windows HTTP Services."},
    {12152, "The server returned an invalid or unrecognized response."},
    {12156, "The redirection failed because either the scheme changed or all attempts made to redirect failed."},
}};

// Removes blanks and control characters at both ends. The cast keeps UTF-8 bytes above 127 from
// turning negative where char is signed and being trimmed as well.
std::string TrimControls(std::string_view text) {
  size_t start = 0;
  size_t end = text.size();
  while (start < end && static_cast<unsigned char>(text[start]) <= 32) ++start;
  while (end > start && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return std::string(text.substr(start, end - start));
}

std::u16string CutWide(std::u16string text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

// The ')' matters for error lines that are traced: in "(URL: /p?a=1) (Type: x)" the hidden value
// stops at the bracket and the rest stays readable.
bool IsQueryValueEnd(char c) { return c == '&' || c == '#' || c == ' ' || c == ')' || c == '\r' || c == '\n'; }

}  // namespace

namespace detail {

HtpThreadState& HtpState() { return t_state; }

// Reads the pointer only once the ready flag is set; callers must be prepared for nullptr.
std::mutex* HtpLibraryLock() {
  std::mutex* lock = nullptr;
  if (g_lock_ready.load()) lock = g_library_lock;
  return lock;
}

void WriteHttpTrace(std::string_view line) {
  if (t_state.Trace != 1) return;
  DEBUG_ConsolePrint(RedactForTrace(line), "");
}

// Copies the text while tracking whether it is inside a query, then replaces the bearer key
// wherever it is left. "/p?a=1&b=#x" becomes "/p?a=[REDACTED]&b=#x": names stay, and an empty
// value stays visibly empty.
std::string RedactForTrace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_query = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    out += c;
    ++i;
    if (c == '?') in_query = true;
    // A blank or '#' ends the query, so an '&' in later prose does not start a parameter.
    if (c == ' ' || c == '#') in_query = false;
    if (!in_query || (c != '?' && c != '&')) continue;
    // A parameter starts here: keep its name, hide its value.
    size_t equals = i;
    while (equals < text.size() && text[equals] != '=' && !IsQueryValueEnd(text[equals])) ++equals;
    out.append(text.substr(i, equals - i));
    i = equals;
    if (i < text.size() && text[i] == '=') {
      size_t end = i + 1;
      while (end < text.size() && !IsQueryValueEnd(text[end])) ++end;
      out += (end > i + 1) ? "=[REDACTED]" : "=";
      i = end;
    }
  }
  const std::string& key = t_state.BearerKey;
  // An empty key would match at every position, so the replacing loop must not run with it.
  if (key.empty()) return out;
  for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at)) {
    out.replace(at, key.size(), "[REDACTED_SECRET]");
    // 17 is the length of "[REDACTED_SECRET]". Searching on after the marker keeps a key that
    // occurs inside it, such as "SECRET", from being replaced without end. A changed marker needs
    // a changed number.
    at += 17;
  }
  return out;
}

// 404 gives " 404" and -1 gives "-1", so an error line reads "Error ( 404)".
std::string PaddedNumber(long long value) {
  std::string text = std::to_string(value);
  if (value >= 0) text.insert(text.begin(), ' ');
  return text;
}

// Takes a lead byte together with its continuation bytes (10xxxxxx), so a character is not split:
// "éa" with count 1 returns the two bytes of "é". Text shorter than `count` comes back whole.
std::string FirstChars(std::string_view text, size_t count) {
  size_t at = 0;
  size_t seen = 0;
  while (at < text.size() && seen < count) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    ++seen;
  }
  return std::string(text.substr(0, at));
}

}  // namespace detail

void HTP_Initialize() {
  HtpThreadState& s = t_state;
  if (s.Initialized != 0) return;
  // The first thread to get here creates the lock; the others wait until it is ready. The static
  // mutex lives until the process ends.
  std::call_once(g_lock_once, [] {
    static std::mutex lock;
    g_library_lock = &lock;
    g_lock_ready.store(true);
  });
  // A connect time-out of 0 is taken as a sign that nothing was set yet. Any other value leaves
  // this whole block alone, so time-outs and proxy set beforehand survive.
  if (s.Settings.ConnectTimeout == 0) {
    s.Settings.ResolveTimeout = kDefaultResolve;
    s.Settings.ConnectTimeout = kDefaultConnect;
    s.Settings.SendTimeout = kDefaultSend;
    // A receive time-out set beforehand survives even when the other three get their defaults.
    if (s.Settings.ReceiveTimeout == 0) s.Settings.ReceiveTimeout = kDefaultReceive;
    s.Settings.UseProxy = 0;
    s.Settings.ProxyServer.clear();
    s.Settings.ProxyBypass = u"<local>";
  }
  s.ErrorLog.clear();
  s.LastErrorText.clear();
  s.LastWideResult.clear();
  s.LastRawResult.clear();
  s.BearerKey.clear();
  s.LastErrorCode = 0;
  s.LastHttpStatus = 0;
  s.LastRetryAfter.clear();
  s.UserAgentIndex = 0;
  s.SpareSwitch = 0;
  s.DefaultFlags = 0;
  // Tracing is on once the thread is initialized; HTP_SetTrace(0) has to come afterwards to
  // silence it.
  s.Trace = 1;
  s.Initialized = 1;
}

void INT_EnsureInitialized() {
  if (t_state.Initialized == 0) HTP_Initialize();
}

void HTP_SetResolveTimeout(int32_t ms) { t_state.Settings.ResolveTimeout = TimeoutValue(ms, kDefaultResolve); }
void HTP_SetConnectTimeout(int32_t ms) { t_state.Settings.ConnectTimeout = TimeoutValue(ms, kDefaultConnect); }
void HTP_SetSendTimeout(int32_t ms) { t_state.Settings.SendTimeout = TimeoutValue(ms, kDefaultSend); }
void HTP_SetReceiveTimeout(int32_t ms) { t_state.Settings.ReceiveTimeout = TimeoutValue(ms, kDefaultReceive); }

void HTP_SetTimeouts(int32_t resolve, int32_t connect, int32_t send, int32_t receive) {
  HTP_SetResolveTimeout(resolve);
  HTP_SetConnectTimeout(connect);
  HTP_SetSendTimeout(send);
  HTP_SetReceiveTimeout(receive);
}

// The fallback differs for each limit: 0 restores 5000, 10000, 15000 and 720000, while -1 removes
// all four limits.
void HTP_SetAllTimeouts(int32_t ms) { HTP_SetTimeouts(ms, ms, ms, ms); }

int32_t HTP_GetResolveTimeout() { return t_state.Settings.ResolveTimeout; }
int32_t HTP_GetConnectTimeout() { return t_state.Settings.ConnectTimeout; }
int32_t HTP_GetSendTimeout() { return t_state.Settings.SendTimeout; }
int32_t HTP_GetReceiveTimeout() { return t_state.Settings.ReceiveTimeout; }

int32_t HTP_QueryReceiveTimeout(const HttpTransfer* request) {
  return request == nullptr ? 0 : request->ReceiveTimeout();
}

void HTP_EnableProxy(uint8_t flag) { t_state.Settings.UseProxy = flag != 0 ? 1 : 0; }

// Also switches the proxy on, even for an empty server text. HTP_EnableProxy(0) turns it off again
// and keeps both texts.
void HTP_SetProxy(std::string_view server, std::string_view bypass) {
  t_state.Settings.ProxyServer = CutWide(HTP_Utf8ToWide(detail::TrimBlanks(server)), kProxyTextLimit);
  t_state.Settings.ProxyBypass = CutWide(HTP_Utf8ToWide(detail::TrimBlanks(bypass)), kProxyTextLimit);
  t_state.Settings.UseProxy = 1;
}

std::string HTP_GetProxyServer() { return TrimControls(HTP_WideToUtf8(t_state.Settings.ProxyServer)); }
std::string HTP_GetProxyBypass() { return TrimControls(HTP_WideToUtf8(t_state.Settings.ProxyBypass)); }

void HTP_SetTrace(uint8_t flag) { t_state.Trace = flag != 0 ? 1 : 0; }
uint8_t HTP_GetTrace() { return t_state.Trace; }

// Anything outside 0..30 becomes 0, so the stored default cannot be the -1 that requests use to
// ask for it.
void HTP_SetUserAgentIndex(int32_t index) { t_state.UserAgentIndex = (index >= 0 && index <= 30) ? index : 0; }
int32_t HTP_GetUserAgentIndex() { return t_state.UserAgentIndex; }

void HTP_SetDefaultFlags(uint32_t flags) { t_state.DefaultFlags = flags; }
uint32_t HTP_GetDefaultFlags() { return t_state.DefaultFlags; }

void HTP_SetBearerKey(std::string_view key) { t_state.BearerKey = detail::TrimBlanks(key); }
std::string HTP_GetBearerKey() { return t_state.BearerKey; }

void HTP_SetSpareSwitch(uint8_t flag) { t_state.SpareSwitch = flag != 0 ? 1 : 0; }
uint8_t HTP_GetSpareSwitch() { return t_state.SpareSwitch; }

std::u16string HTP_GetWResult() { return t_state.LastWideResult; }
std::string HTP_GetRawResult() { return t_state.LastRawResult; }
int32_t HTP_GetLastHttpStatus() { return t_state.LastHttpStatus; }
std::string HTP_GetLastRetryAfter() { return t_state.LastRetryAfter; }

// Builds a line of the form "[stamp] procedure (URL: context) (Type: type): Error ( 404): text",
// leaving out the parts that are empty. Code 0 clears the last error but leaves the log alone.
void HTP_SetError(std::string_view procedure, int32_t code, std::string_view context, std::string_view type) {
  HtpThreadState& s = t_state;
  s.LastErrorCode = code;
  if (code == 0) {
    s.LastErrorText.clear();
    return;
  }
  std::string line = "[";
  line += LocalStampText();
  line += "] ";
  line += procedure;
  if (!context.empty()) {
    line += " (URL: ";
    // Redaction must come before the cut to 80 characters: a bearer key cut in half would no
    // longer match and its first part would be logged.
    line += detail::FirstChars(detail::RedactForTrace(context), 80);  // no key from a query string in the log
    line += ")";
  }
  if (!type.empty()) {
    line += " (Type: ";
    line += type;
    line += ")";
  }
  line += ": Error (";
  line += detail::PaddedNumber(code);
  line += "): ";
  line += detail::TrimBlanks(HTP_ErrorCodeText(code));
  s.LastErrorText = line;
  s.ErrorLog += line;
  s.ErrorLog += "\r\n";
  // Drops the oldest bytes: at 16400 it erases 16400 - 8192 = 8208, so the log may then begin in
  // the middle of a line.
  if (s.ErrorLog.size() > kLogLimit) s.ErrorLog.erase(0, s.ErrorLog.size() - kLogKeep);
}

// Resets the last error and the last HTTP status; the log goes too only when the flag is exactly
// 1.
void HTP_ClearError(uint8_t flag) {
  HtpThreadState& s = t_state;
  s.LastErrorText.clear();
  s.LastErrorCode = 0;
  s.LastHttpStatus = 0;
  if (flag == 1) s.ErrorLog.clear();
}

std::string HTP_TransportProblem() {
  const std::string problem = HttpTransportProblem();
  return problem.empty() ? problem : "The HTTP transport could not be loaded: " + problem;
}

std::string HTP_GetLastError() {
  return t_state.LastErrorText.empty() ? std::string("No errors recorded.") : t_state.LastErrorText;
}

std::string detail::LastErrorWithoutStamp() {
  const std::string line = HTP_GetLastError();
  // Only a "] " starting at position 22 or earlier counts as the end of the stamp, so brackets
  // further on in the context are left alone. Text without a leading '[', such as "No errors
  // recorded.", is returned whole.
  const size_t stamp_end = line.rfind("] ", 22);
  return line.empty() || line[0] != '[' || stamp_end == std::string::npos ? line : line.substr(stamp_end + 2);
}

int32_t HTP_GetLastErrorCode() { return t_state.LastErrorCode; }
std::string HTP_GetErrorLog() { return t_state.ErrorLog; }

std::string HTP_ErrorCodeText(int32_t code) {
  // Must be tested before the next line, whose range 100..599 would turn 122 into an HTTP status.
  if (code == 122) return "Insufficient buffer";
  if (code >= 100 && code <= 599) return "HTTP status code " + std::to_string(code);
  for (const CodeText& entry : kHttpCodeTexts) {
    if (entry.code == code) return entry.text;
  }
  for (const CodeText& entry : kSystemTexts) {
    if (entry.code == code) return entry.text;
  }
  char hex[16];
  // The cast prints a negative code as its 32-bit pattern: -1 gives "FFFFFFFF". Eight digits are
  // the most it needs, so the buffer is large enough.
  std::snprintf(hex, sizeof(hex), "%X", static_cast<uint32_t>(code));
  return "Unknown error: " + std::to_string(code) + " (Hex: " + hex + ")";
}

}  // namespace velmaris
