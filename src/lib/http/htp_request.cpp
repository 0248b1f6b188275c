/*
 * Turns a verb, URL, body and header list into one HTTP exchange on the calling thread. HTP_Simple
 * builds JSON headers and calls HTP_RequestWithResult, which fills in the thread's defaults and
 * calls HTP_Request. That one checks its input, drives a local HttpTransfer through the INT_ steps
 * in a fixed order, then reads status, headers and body. The first step that fails ends the run.
 * The steps here return only true or false and leave the reason in the thread's state through
 * HTP_SetError, so callers that want more than a result of 0 read it there.
 */
#include "lib/http/htp_request.h"

#include <array>

#include "lib/http/htp_charset.h"
#include "lib/http/htp_state.h"
#include "lib/http/htp_steps.h"
#include "lib/http/htp_text.h"

namespace velmaris {
namespace {

// A verb's position is its HtpRequestType code, so the order must follow that enum: PATCH at index
// 3 is kHtpPatch.
constexpr std::array<const char*, 6> kVerbs{"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD"};
constexpr size_t kReadChunk = 65536;
constexpr size_t kHeaderLineLimit = 8447;
constexpr size_t kTraceTextLimit = 220;
constexpr size_t kPreviewBytes = 240;

// Kept per thread, so a lowered limit leaves requests on other threads alone; it stays in force on
// this thread until it is set again.
thread_local size_t t_body_limit = kHtpBodyLimit;

std::string ToText(int64_t value) { return std::to_string(value); }

// True for empty text as well. OneLinePreview turns line breaks into blanks first, so a body made
// up of line breaks counts as blank too.
bool IsBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

/// The first bytes of a body on one line: each CR LF, CR and LF becomes one blank.
std::string OneLinePreview(std::string_view body) {
  std::string preview(body.substr(0, kPreviewBytes));
  std::string out;
  out.reserve(preview.size());
  for (size_t i = 0; i < preview.size(); ++i) {
    if (preview[i] == '\r') {
      out += ' ';
      // Skips the LF of a CR LF pair, so "a\r\nb" gives "a b" with one blank, not two.
      if (i + 1 < preview.size() && preview[i + 1] == '\n') ++i;
    } else if (preview[i] == '\n') {
      out += ' ';
    } else {
      out += preview[i];
    }
  }
  return out;
}

/// The pipeline's steps in order; the name of the first that fails is left in `failed_step`.
bool RunRequestSteps(HttpTransfer& request, std::string_view url, std::string_view verb, std::string_view body,
                     int32_t flags, int32_t userAgentIndex, const HtpHeaderList& headers, std::string& failed_step) {
  // Filled by the first step and read by the later ones that need host, port, path or scheme.
  HtpParsedUrl parsed;
  auto run = [&](const char* name, bool ok) {
    if (!ok) failed_step = name;
    return ok;
  };
  // Each step runs while the arguments of run are evaluated, and && stops at the first false, so
  // later steps never touch a request whose setup failed and failed_step is not overwritten.
  return run("INT_ParseURL", INT_ParseURL(url, parsed)) &&
         run("INT_InitializeSession", INT_InitializeSession(userAgentIndex, request)) &&
         run("INT_ConfigureSession", INT_ConfigureSession(request)) &&
         run("INT_ConnectToServer", INT_ConnectToServer(request, parsed)) &&
         run("INT_CreateRequest", INT_CreateRequest(request, verb, parsed, flags)) &&
         run("INT_SetRequestTimeouts", INT_SetRequestTimeouts(request)) &&
         run("INT_SetRequestOptions", INT_SetRequestOptions(request, parsed, flags)) &&
         run("INT_AddRequestHeaders", INT_AddRequestHeaders(request, headers)) &&
         run("INT_SendRequest", INT_SendRequest(request, body)) &&
         run("INT_FinalizeSentRequest", INT_FinalizeSentRequest(request));
}

}  // namespace

namespace detail {
void SetResponseBodyLimit(size_t limit) { t_body_limit = limit; }
}  // namespace detail

int32_t INT_VerbCode(std::string_view verb) {
  const std::string key = detail::AsciiUpper(detail::TrimBlanks(verb));
  for (size_t i = 0; i < kVerbs.size(); ++i) {
    if (key == kVerbs[i]) return static_cast<int32_t>(i);
  }
  return -1;
}

// A code outside the table, such as the -1 INT_VerbCode gives for an unknown verb, falls back to
// GET. HTP_Request refuses unknown verbs earlier, so its own requests do not reach that fallback.
std::string INT_VerbText(int32_t code) {
  if (code < 0 || code >= static_cast<int32_t>(kVerbs.size())) return "GET";
  return kVerbs[static_cast<size_t>(code)];
}

bool INT_InitializeSession(int32_t userAgentIndex, HttpTransfer& session) {
  const HtpSettings& settings = detail::HtpState().Settings;
  HttpSessionOptions options;
  // The cut counts wide units before the conversion, so the UTF-8 text can be longer than 1023
  // bytes.
  options.user_agent = HTP_WideToUtf8(INT_UserAgentText(userAgentIndex).substr(0, 1023));
  options.use_proxy = settings.UseProxy == 1;
  if (options.use_proxy) {
    options.proxy_server = HTP_WideToUtf8(settings.ProxyServer);
    options.proxy_bypass = HTP_WideToUtf8(settings.ProxyBypass);
  }
  const int error = session.Open(options);
  if (error != 0) {
    // A transport that cannot be loaded is no fault of the endpoint: the error line says what is missing.
    HTP_SetError("WinHttpOpen", error, "", HTP_TransportProblem());
    return false;
  }
  return true;
}

bool INT_ConfigureSession(HttpTransfer& session) {
  const HtpSettings& settings = detail::HtpState().Settings;
  // Resolving and connecting belong to the session; INT_SetRequestTimeouts later passes these two
  // again together with the send and receive limits. A negative value goes in as 0, meaning no
  // limit.
  session.SetSessionTimeouts(settings.ResolveTimeout > 0 ? settings.ResolveTimeout : 0,
                             settings.ConnectTimeout > 0 ? settings.ConnectTimeout : 0);
  return true;
}

bool INT_ConnectToServer(HttpTransfer& session, const HtpParsedUrl& parsed) {
  // The connection itself opens when the request is sent; here the target is only remembered.
  session.SetTarget(parsed.Secure, parsed.Host, parsed.Port, "GET", parsed.Path);
  return true;
}

bool INT_CreateRequest(HttpTransfer& connection, std::string_view verb, const HtpParsedUrl& parsed, int32_t flags) {
  // The flag wins over the verb: flags 2 with "POST" creates a HEAD request.
  const std::string verb_text = (flags & kHtpFlagHead) != 0 ? "HEAD" : INT_VerbText(INT_VerbCode(verb));
  const std::string path = parsed.Path.empty() ? "/" : parsed.Path;
  connection.SetTarget(parsed.Secure, parsed.Host, parsed.Port, verb_text, path);
  return true;
}

bool INT_SetRequestTimeouts(HttpTransfer& request) {
  const HtpSettings& settings = detail::HtpState().Settings;
  detail::WriteHttpTrace("[HTP] SetTimeouts resolve=" + ToText(settings.ResolveTimeout) +
                         ", connect=" + ToText(settings.ConnectTimeout) + ", send=" + ToText(settings.SendTimeout) +
                         ", receive=" + ToText(settings.ReceiveTimeout));
  request.SetTimeouts(settings.ResolveTimeout, settings.ConnectTimeout, settings.SendTimeout,
                      settings.ReceiveTimeout);
  return true;
}

bool INT_SetRequestOptions(HttpTransfer& request, const HtpParsedUrl&, int32_t flags) {
  // Acts only when the bit is set; otherwise the transport's own redirect behaviour stays as it
  // is.
  if ((flags & kHtpFlagNoRedirect) != 0) request.DisableRedirects();
  return true;
}

bool INT_AddRequestHeaders(HttpTransfer& request, const HtpHeaderList& headers) {
  for (const HtpHeader& header : headers) {
    if (header.Name.empty()) continue;
    const std::string name = HTP_WideToUtf8(detail::TrimBlanks(header.Name));
    std::string value = HTP_WideToUtf8(detail::TrimBlanks(header.Value));
    // What the name and two separator bytes leave of the line limit: a 12-byte name leaves 8447 -
    // 12 - 2 = 8433. The comparison comes first because the subtraction is unsigned; from a name
    // of 8445 bytes on, room is 0 instead of a huge wrapped number.
    const size_t room = kHeaderLineLimit > name.size() + 2 ? kHeaderLineLimit - name.size() - 2 : 0;
    if (value.size() > room) value = detail::FirstChars(value, room);
    const int error = request.AddHeader(name, value);
    if (error != 0) {
      // Only the name: a value may be a credential.
      HTP_SetError("WinHttpAddRequestHeaders", error, name, "");
      return false;
    }
  }
  return true;
}

bool INT_SendRequest(HttpTransfer& request, std::string_view body) {
  const int error = request.Send(std::string(body));
  if (error != 0) {
    HTP_SetError("WinHttpSendRequest", error, "", "");
    return false;
  }
  return true;
}

bool INT_FinalizeSentRequest(HttpTransfer& request) {
  const int error = request.ReceiveResponse();
  if (error == 0) return true;
  std::string message = "WinHttpReceiveResponse (Finalizing Send): Error (" + ToText(error) + ")";
  // This query may record an error of its own when no status arrived. HTP_SetError for the receive
  // failure therefore has to come last, so that LastErrorCode ends up holding the real cause.
  const int32_t status = INT_QueryStatusCode(request);
  if (status != 0) message += ", HTTP Status: " + ToText(status);
  const std::string raw = request.RawHeaders();
  if (!raw.empty()) {
    message += "\r\n  Raw Response Headers:\r\n" + raw.substr(0, 8192);
  } else {
    message += "\r\n  (Could not retrieve raw response headers. QueryHeaders Error: " +
               ToText(http_error::kIncorrectHandleState) + ")";
  }
  HTP_SetError("WinHttpReceiveResponse (Finalizing Send)", error, message, "");
  return false;
}

// A status of 0 means no answer is there to ask. It is recorded as an error as well as returned,
// because HTP_Request looks at LastErrorCode to tell this case apart.
int32_t INT_QueryStatusCode(HttpTransfer& request) {
  const int32_t status = request.Status();
  if (status == 0) {
    HTP_SetError("WinHttpQueryHeadersNum (Status Code)", http_error::kIncorrectHandleState,
                 "hRequest=" + request.HandleText(), "");
  }
  return status;
}

std::u16string INT_QueryHeaderText(HttpTransfer& request, std::string_view name) {
  if (request.Status() == 0) {
    HTP_SetError("WinHttpQueryHeadersStr (Size Custom)", http_error::kIncorrectHandleState, name, "");
    return {};
  }
  std::string value;
  // A header the server did not send gives empty text without recording an error, so an answer
  // lacking Content-Type can still succeed.
  if (!request.Header(name, value)) return {};
  return HTP_Utf8ToWide(value);
}

// Collects the body in rounds until one adds nothing, which marks the end. After a read error the
// bytes received so far stay in `body`; over the limit it is emptied.
bool INT_ReadResponseBody(HttpTransfer& request, std::string& body) {
  body.clear();
  while (true) {
    const size_t before = body.size();
    const int error = request.ReadBody(body, kReadChunk);
    if (error != 0) {
      HTP_SetError("WinHttpReadData", error, "hRequest=" + request.HandleText(), "");
      return false;
    }
    if (body.size() == before) return true;
    // Checked after the round is appended, so the buffer may pass the limit briefly. A body of
    // exactly the limit is accepted, one byte more is not.
    if (body.size() > t_body_limit) {
      body.clear();
      body.shrink_to_fit();
      // HTP_ErrorCodeText finds code 8 in the system texts, so the log line speaks of memory
      // resources and the context names the limit.
      HTP_SetError("WinHttpReadData", 8, "Response body exceeds " + ToText(t_body_limit) + " bytes", "");
      return false;
    }
  }
}

int32_t HTP_Request(std::string_view verb, std::string_view url, std::string_view body, int32_t flags,
                    int32_t userAgentIndex, const HtpHeaderList& headers, std::string& responseBody,
                    std::string& contentType) {
  HtpThreadState& s = detail::HtpState();
  // Outputs and the thread's last results are reset before any check, so a request refused for its
  // URL or verb shows nothing left over from the one before. The 0 keeps the error log.
  responseBody.clear();
  contentType.clear();
  s.LastHttpStatus = 0;
  s.LastRetryAfter.clear();
  HTP_ClearError(0);
  const std::string trimmed_url = detail::TrimBlanks(url);
  if (trimmed_url.empty()) {
    HTP_SetError("HTP_Request", http_error::kInvalidUrl, "URL is empty", verb);
    return 0;
  }
  const std::string upper_verb = detail::AsciiUpper(detail::TrimBlanks(verb));
  if (INT_VerbCode(upper_verb) == -1) {
    HTP_SetError("HTP_Request", http_error::kUnrecognizedScheme, "Invalid Request Type", verb);
    return 0;
  }
  detail::WriteHttpTrace("[HTP] -> " + upper_verb + " " + detail::FirstChars(trimmed_url, kTraceTextLimit));
  // These verbs are sent without a body, whatever the caller passed.
  if (upper_verb == "GET" || upper_verb == "HEAD" || upper_verb == "DELETE") body = {};
  if (userAgentIndex == -1) userAgentIndex = s.UserAgentIndex;

  HttpTransfer request;
  std::string failed_step;
  bool failed = !RunRequestSteps(request, trimmed_url, upper_verb, body, flags, userAgentIndex, headers, failed_step);
  int32_t status = 0;
  if (!failed) {
    status = INT_QueryStatusCode(request);
    s.LastHttpStatus = status;
    // INT_QueryStatusCode has just recorded an error if the status is 0, which sends that case to
    // the else branch as a failure.
    if (status != 0 || s.LastErrorCode == 0) {
      contentType = HTP_WideToUtf8(INT_QueryHeaderText(request, "Content-Type"));
      if (status == 429 || status == 503) s.LastRetryAfter = HTP_WideToUtf8(INT_QueryHeaderText(request, "Retry-After"));
    } else {
      failed = true;
    }
  }
  // The body is read for error statuses too, since callers are promised it and the error message
  // below quotes it. A HEAD answer carries none.
  if (!failed && upper_verb != "HEAD" && !INT_ReadResponseBody(request, responseBody)) {
    // A body cut short is no answer: the request fails with the reading error.
    failed = true;
    failed_step = "INT_ReadResponseBody";
  }

  int32_t result = 0;
  if (failed) {
    detail::WriteHttpTrace("[HTP] !! step failed: " + failed_step + " err=" + ToText(s.LastErrorCode) +
                           " msg=" + detail::FirstChars(HTP_GetLastError(), kTraceTextLimit));
  } else if (status >= 200 && status <= 299) {
    result = status;
    if (s.LastErrorCode == http_error::kIncorrectHandleState) HTP_ClearError(0);
  } else {
    // Any other status ends here with result 0, a 302 included when redirects are off;
    // LastHttpStatus still holds the 302.
    const std::string preview = OneLinePreview(responseBody);
    // An error already on record with another code is kept as the more precise cause. Otherwise
    // the status itself becomes the error code: a 404 to GET gives "GET HTTP Status Error: 404 |
    // Body: ..." with the one-line preview.
    if (s.LastErrorCode == 0 || s.LastErrorCode == status) {
      std::string message = std::string(verb) + " HTTP Status Error: " + ToText(status);
      if (!IsBlank(preview)) message += " | Body: " + preview;
      HTP_SetError("HTP_Request", status, url, message);
    }
  }
  detail::WriteHttpTrace("[HTP] <- rawStatus=" + ToText(s.LastHttpStatus) + " return=" + ToText(result) +
                         " bodyLen=" + ToText(static_cast<int64_t>(responseBody.size())));
  return result;
}

int32_t HTP_RequestWithResult(std::string_view verb, std::string_view url, std::string_view body, int32_t flags,
                              int32_t userAgentIndex, const HtpHeaderList& headers, std::string& rawBody) {
  HtpThreadState& s = detail::HtpState();
  // Because 0 stands for the default, a caller cannot ask for no flags while the thread's
  // DefaultFlags holds some.
  if (flags == 0) flags = static_cast<int32_t>(s.DefaultFlags);
  if (userAgentIndex == -1) userAgentIndex = s.UserAgentIndex;
  std::string response;
  std::string content_type;
  const int32_t status = HTP_Request(verb, url, body, flags, userAgentIndex, headers, response, content_type);
  // Stored after failures as well, so the thread's getters describe this call and not an earlier
  // one. The copies must be made before `response` is moved into rawBody.
  s.LastRawResult = response;
  s.LastWideResult = HTP_Utf8ToWide(response);
  s.LastContentType = content_type;
  rawBody = std::move(response);
  return status;
}

void HTP_Simple(std::string_view verb, std::string_view url, int32_t& status, std::u16string& reply,
                std::string_view body, std::string_view key) {
  HtpThreadState& s = detail::HtpState();
  status = 0;
  reply.clear();
  HTP_ClearError(0);
  std::string bearer(key);
  // An explicit key wins over the thread's BearerKey; with both empty the request goes out without
  // an Authorization header.
  if (bearer.empty()) bearer = s.BearerKey;
  HtpHeaderList headers;
  headers.push_back(MakeHtpHeader(u"Content-Type", u"application/json; charset=utf-8"));
  if (!bearer.empty()) headers.push_back(MakeHtpHeader(u"Authorization", HTP_Utf8ToWide("Bearer " + bearer)));
  std::string raw;
  status = HTP_RequestWithResult(verb, url, body, 0, -1, headers, raw);
  // With no body there is nothing to decode: reply stays empty and the caller has to go by status
  // and the recorded error.
  if (raw.empty()) return;
  reply = HTP_DecodeByCharset(raw, s.LastContentType);
  // Text that did decode is kept even with an error on record, so the body of a 404 reaches the
  // caller.
  if (reply.empty() && s.LastErrorCode != 0) {
    reply = HTP_Utf8ToWide("[HTP_Simple] Decode Error: " + HTP_GetLastError());
  }
}

}  // namespace velmaris
