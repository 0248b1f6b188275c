#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// Error numbers the transport reports, in the numbering of the Windows HTTP services that the
/// HTTP library's callers expect. 0 means success.
namespace http_error {
inline constexpr int kOutOfMemory = 8;
inline constexpr int kInvalidParameter = 87;
inline constexpr int kInternalError = 12004;
inline constexpr int kTimeout = 12002;
inline constexpr int kInvalidUrl = 12005;
inline constexpr int kUnrecognizedScheme = 12006;
inline constexpr int kNameNotResolved = 12007;
inline constexpr int kCannotConnect = 12029;
inline constexpr int kConnectionAborted = 12030;
inline constexpr int kConnectionReset = 12031;
inline constexpr int kInvalidServerResponse = 12152;
inline constexpr int kRedirectFailed = 12156;
inline constexpr int kProxyUnreachable = 12166;
inline constexpr int kSecureFailure = 12175;
inline constexpr int kIncorrectHandleState = 12019;
}  // namespace http_error

/// Why no transfer can be made in this process: libcurl could not be loaded (the loader's reason, for example
/// "libcurl.so.4: cannot open shared object file: ..."); empty when it is loaded. Loads it on the first call.
std::string HttpTransportProblem();

/// Session settings of one transfer: the user agent and the proxy (off: no proxy at all, the
/// environment's proxy variables included). The bypass list takes ";", "," or blanks as separators.
struct HttpSessionOptions {
  std::string user_agent;
  bool use_proxy = false;
  std::string proxy_server;
  std::string proxy_bypass;
};

/// Produces the next piece of a streamed request body: fills `chunk` (empty at the end) and returns
/// 0, or a non-zero error number that ends the transfer.
using HttpBodySource = std::function<int(std::string& chunk)>;
/// Restarts a streamed body from its first byte (for a redirect that sends the body again); 0 or an
/// error number.
using HttpBodyRewind = std::function<int()>;

/// One HTTP/1.1 exchange over libcurl, driven step by step: configure, send, receive the response
/// head, then read the body in chunks. TLS peers are always verified. Redirects keep the verb and the
/// body, except that 303 (and 301 or 302 after a POST) continue as GET without a body. Every step returns 0 or an
/// error number of `http_error`. The handle is closed by the destructor.
class HttpTransfer {
 public:
  HttpTransfer();
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  int Open(const HttpSessionOptions& options);
  /// Resolve and connect limits in milliseconds; values of 0 or less keep the defaults.
  void SetSessionTimeouts(int32_t resolve_ms, int32_t connect_ms);
  void SetTarget(bool secure, std::string host, uint16_t port, std::string verb, std::string path_and_query);
  /// Per-request time-outs in milliseconds; 0 means no limit. Send and receive limits are idle limits.
  void SetTimeouts(int32_t resolve_ms, int32_t connect_ms, int32_t send_ms, int32_t receive_ms);
  void DisableRedirects();
  /// Adds one request header. Names and values holding CR or LF are refused with kInvalidParameter.
  int AddHeader(std::string_view name, std::string_view value);

  /// Sends the request with `body` (may be empty) and waits until it has gone out.
  int Send(std::string body);
  /// Sends the request with a body of exactly `total_length` bytes pulled from `source`. A 307 or 308
  /// redirect (and a 301 or 302 of a verb other than POST) sends the body again after `rewind`; without
  /// one such a redirect fails.
  int SendStreamed(uint64_t total_length, HttpBodySource source, HttpBodyRewind rewind = {});
  /// Waits for the head of the final response (redirects are followed unless disabled).
  int ReceiveResponse();

  /// Status of the final response, 0 before its head arrived.
  int Status() const;
  /// Value of the first response header of that name (case-insensitive); false when absent.
  bool Header(std::string_view name, std::string& value) const;
  /// The response head as received: status line and header lines, each ended by CR LF.
  std::string RawHeaders() const;
  /// Appends at most `max_bytes` of the response body to `chunk`; nothing appended means the end.
  int ReadBody(std::string& chunk, size_t max_bytes);

  int32_t ReceiveTimeout() const;
  /// A short text naming this handle for messages, such as "&H55D0C2A41E30".
  std::string HandleText() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmaris
