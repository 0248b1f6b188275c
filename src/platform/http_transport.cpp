/*
 * Runs one HTTP request per HttpTransfer on libcurl, which is loaded at run time, and turns curl's
 * callbacks into blocking calls made in order: Open, the setters, Send or SendStreamed,
 * ReceiveResponse, then ReadBody until it adds nothing. Start hands the stored settings to a curl
 * easy handle, and Drive pumps the multi handle until the goal of the current call is met, the
 * transfer ends or the idle limit passes. The callbacks run inside that pumping, on the caller's
 * thread, and share the fields of Impl with it: response head, body buffer, activity time and
 * errors.
 */
#include "platform/http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/shared_library.h"

namespace velmaris {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCurlLibraryName[] = "libcurl.so.4";

/// libcurl, loaded by the first transfer that opens: most starts of the program never speak HTTP, and libcurl
/// brings its TLS, Kerberos, LDAP and HTTP/2 libraries with it. Initialised once, when it is loaded.
class CurlLibrary : public LibraryFunctions {
 public:
  // The && chain stops at the first name that cannot be bound and leaves the pointers after it
  // null, so loaded() has to be checked before any of them is called.
  CurlLibrary() {
    const bool bound =
        Open(kCurlLibraryName) && Bind(global_init, "curl_global_init") && Bind(easy_init, "curl_easy_init") &&
        Bind(easy_cleanup, "curl_easy_cleanup") && Bind(easy_setopt, "curl_easy_setopt") &&
        Bind(easy_getinfo, "curl_easy_getinfo") && Bind(multi_init, "curl_multi_init") &&
        Bind(multi_cleanup, "curl_multi_cleanup") && Bind(multi_add_handle, "curl_multi_add_handle") &&
        Bind(multi_remove_handle, "curl_multi_remove_handle") && Bind(multi_perform, "curl_multi_perform") &&
        Bind(multi_poll, "curl_multi_poll") && Bind(multi_info_read, "curl_multi_info_read") &&
        Bind(slist_append, "curl_slist_append") && Bind(slist_free_all, "curl_slist_free_all");
    SetLoaded(bound, "The HTTP transport");  // no transfer can work without it
    if (bound) global_init(CURL_GLOBAL_DEFAULT);
  }

  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  // The call is variadic and goes through a pointer, so the argument must already have the type
  // the option expects: long for flags (1L, not 1), curl_off_t for the _LARGE options.
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

/// The process's libcurl, loaded on the first call. Every other call is made only after Open found it loaded.
const CurlLibrary& Curl() {
  static const CurlLibrary curl;
  return curl;
}

}  // namespace

std::string HttpTransportProblem() {
  const CurlLibrary& curl = Curl();
  return curl.loaded() ? std::string() : curl.problem();
}

namespace {

// Success stays 0. A code not listed, such as a failed rewind, becomes kInternalError; CollectDone
// then overrides some results with what it knows about the body source and redirects.
int MapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_OK: return 0;
    case CURLE_OPERATION_TIMEDOUT: return http_error::kTimeout;
    case CURLE_COULDNT_RESOLVE_HOST: return http_error::kNameNotResolved;
    case CURLE_COULDNT_RESOLVE_PROXY: return http_error::kProxyUnreachable;
    case CURLE_COULDNT_CONNECT: return http_error::kCannotConnect;
    case CURLE_URL_MALFORMAT: return http_error::kInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL: return http_error::kUnrecognizedScheme;
    case CURLE_TOO_MANY_REDIRECTS: return http_error::kRedirectFailed;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return http_error::kSecureFailure;
    case CURLE_SEND_ERROR: return http_error::kConnectionAborted;
    case CURLE_RECV_ERROR: return http_error::kConnectionReset;
    case CURLE_PARTIAL_FILE: return http_error::kConnectionAborted;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY: return http_error::kInvalidServerResponse;
    case CURLE_OUT_OF_MEMORY: return http_error::kOutOfMemory;
    default: return http_error::kInternalError;
  }
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

std::string_view TrimLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

bool IsFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// Translates a Windows-style bypass list ("<local>;*.example.com") into curl's no-proxy list.
std::string NoProxyList(std::string_view bypass) {
  // For the list above, the first entry ends at 7 and becomes the three loopback names, the next
  // starts at 8 and becomes ".example.com", and start = 22 then passes the size of 21 and ends the
  // loop. Empty entries, as between ";" and a space, add nothing.
  std::string out;
  size_t start = 0;
  while (start <= bypass.size()) {
    size_t end = bypass.find_first_of(";, ", start);
    if (end == std::string_view::npos) end = bypass.size();
    std::string_view entry = bypass.substr(start, end - start);
    std::string item;
    if (entry == "<local>") {
      item = "localhost,127.0.0.1,::1";
    } else if (entry.size() > 1 && entry.substr(0, 2) == "*.") {
      item = std::string(entry.substr(1));
    } else {
      item = std::string(entry);
    }
    if (!item.empty()) {
      if (!out.empty()) out += ',';
      out += item;
    }
    start = end + 1;
  }
  return out;
}

enum class Goal { kSent, kHead, kData };

/// Multi handles kept per thread for reuse: making one costs a socket pair and several system calls.
class MultiPool {
 public:
  ~MultiPool() {
    for (CURLM* multi : free_) Curl().multi_cleanup(multi);
  }
  CURLM* Acquire() {
    if (free_.empty()) return Curl().multi_init();
    CURLM* multi = free_.back();
    free_.pop_back();
    return multi;
  }
  // The multi must have no easy handle attached any more, since the next Acquire gives it to
  // another transfer. With four kept, a fifth is destroyed.
  void Release(CURLM* multi) {
    if (free_.size() < kKeep) {
      free_.push_back(multi);
    } else {
      Curl().multi_cleanup(multi);
    }
  }

 private:
  static constexpr size_t kKeep = 4;
  std::vector<CURLM*> free_;
};

MultiPool& ThreadMultiPool() {
  thread_local MultiPool pool;
  return pool;
}

}  // namespace

// State of one transfer. The cur_ fields collect the head now arriving and the head_ fields hold
// the one shown to the caller. curl gets `this` as callback data in Start, so the object must not
// move while the transfer runs.
struct HttpTransfer::Impl {
  using Field = std::pair<std::string, std::string>;

  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  curl_slist* header_list = nullptr;
  bool attached = false;

  HttpSessionOptions session;
  // Until set otherwise, the platform's defaults: 60 s to connect, 30 s idle while sending or receiving.
  int32_t resolve_ms = 0, connect_ms = 60000, send_ms = 30000, receive_ms = 30000;
  bool secure = false;
  std::string host;
  uint16_t port = 0;
  std::string verb = "GET";
  std::string path = "/";
  bool follow = true;
  std::vector<std::string> header_lines;
  std::vector<std::string> header_names;

  std::string body;
  size_t body_pos = 0;
  bool streamed = false;
  uint64_t stream_total = 0;
  HttpBodySource source;
  HttpBodyRewind rewind;
  std::string stream_chunk;
  size_t stream_pos = 0;
  // Set by OnRead or OnSeek when the caller's function fails, because curl itself can only report
  // that a callback gave up; CollectDone returns this code instead.
  int source_error = 0;
  bool body_done = false;

  bool connected = false;
  Clock::time_point last_activity = Clock::now();
  bool redirect_seen = false;

  int cur_status = 0;
  std::string cur_block;
  std::vector<Field> cur_fields;
  bool head_done = false;
  int status = 0;
  std::string head_block;
  std::vector<Field> head_fields;

  std::string buffer;
  size_t buffer_pos = 0;
  bool done = false;
  int result = 0;

  // Order matters: the easy handle leaves the multi before the multi goes back to the pool, and
  // the header list is freed after the easy handle that still points to it.
  ~Impl() {
    if (attached) Curl().multi_remove_handle(multi, easy);
    if (multi != nullptr) ThreadMultiPool().Release(multi);
    if (easy != nullptr) Curl().easy_cleanup(easy);
    if (header_list != nullptr) Curl().slist_free_all(header_list);
  }

  void Touch() { last_activity = Clock::now(); }

  void TakeCurrentHead() {
    head_done = true;
    status = cur_status;
    head_block = cur_block;
    head_fields = cur_fields;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t length = size * count;
    std::string_view line(data, length);
    self->Touch();
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
      size_t space = line.find(' ');
      int code = 0;
      if (space != std::string_view::npos) {
        // "HTTP/1.1 200 OK" has its first space at 8, and the digits build 2, 20, 200. A status
        // line without a number leaves 0.
        for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
          code = code * 10 + (line[i] - '0');
        }
      }
      self->cur_status = code;
      self->cur_block.assign(line);
      // A new status line starts a new response, so the fields of the one before must go, or a
      // redirect's headers would mix with those of its target.
      self->cur_fields.clear();
      return length;
    }
    if (TrimLine(line).empty()) {
      const int code = self->cur_status;
      bool has_location = false;
      for (const Field& field : self->cur_fields) {
        if (EqualsNoCase(field.first, "Location") && !field.second.empty()) has_location = true;
      }
      if (code >= 100 && code < 200) return length;
      // curl goes on to the Location itself, so this head is skipped; with redirects disabled, or
      // without a Location, the 3xx is the answer the caller sees.
      if (self->follow && IsFollowedRedirect(code) && has_location) {
        self->redirect_seen = true;
        return length;
      }
      self->TakeCurrentHead();
      return length;
    }
    self->cur_block.append(line);
    std::string_view trimmed = TrimLine(line);
    size_t colon = trimmed.find(':');
    if (colon != std::string_view::npos) {
      self->cur_fields.emplace_back(std::string(TrimLine(trimmed.substr(0, colon))),
                                    std::string(TrimLine(trimmed.substr(colon + 1))));
    }
    return length;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t length = size * count;
    self->Touch();
    if (!self->head_done) self->TakeCurrentHead();
    self->buffer.append(data, length);
    return length;
  }

  static size_t OnRead(char* out, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    const size_t room = size * count;
    self->Touch();
    if (!self->streamed) {
      const size_t n = std::min(room, self->body.size() - self->body_pos);
      std::copy_n(self->body.data() + self->body_pos, n, out);
      self->body_pos += n;
      if (self->body_pos == self->body.size()) self->body_done = true;
      return n;
    }
    // The source is asked for more only when the last chunk is used up. A chunk of 100000 bytes
    // with room for 65536 goes out as 65536 and then 34464.
    if (self->stream_pos == self->stream_chunk.size()) {
      self->stream_chunk.clear();
      self->stream_pos = 0;
      if (!self->body_done) {
        const int error = self->source(self->stream_chunk);
        if (error != 0) {
          self->source_error = error;
          return CURL_READFUNC_ABORT;
        }
      }
      if (self->stream_chunk.empty()) {
        self->body_done = true;
        return 0;
      }
    }
    const size_t n = std::min(room, self->stream_chunk.size() - self->stream_pos);
    std::copy_n(self->stream_chunk.data() + self->stream_pos, n, out);
    self->stream_pos += n;
    return n;
  }

  /// Called by curl to send the body again after a redirect; only a restart from the beginning is asked.
  static int OnSeek(void* user, curl_off_t offset, int origin) {
    auto* self = static_cast<Impl*>(user);
    if (offset != 0 || origin != SEEK_SET) return CURL_SEEKFUNC_CANTSEEK;
    self->Touch();
    if (!self->streamed) {
      self->body_pos = 0;
      self->body_done = self->body.empty();
      return CURL_SEEKFUNC_OK;
    }
    // Without a rewind function a streamed body cannot be sent twice, so a redirect that needs it
    // again fails the transfer.
    if (!self->rewind) return CURL_SEEKFUNC_CANTSEEK;
    const int error = self->rewind();
    if (error != 0) {
      self->source_error = error;
      return CURL_SEEKFUNC_FAIL;
    }
    self->stream_chunk.clear();
    self->stream_pos = 0;
    self->body_done = self->stream_total == 0;
    return CURL_SEEKFUNC_OK;
  }

  // curl calls this when a connection is ready and before the request goes out; from then on the
  // idle limits count, with the clock starting afresh.
  static int OnPrereq(void* user, char*, char*, int, int) {
    auto* self = static_cast<Impl*>(user);
    self->connected = true;
    self->Touch();
    return CURL_PREREQFUNC_OK;
  }

  static int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* self = static_cast<Impl*>(user);
    static_assert(sizeof(curl_off_t) >= 8);
    // curl calls this also when nothing has moved, so just a change of the byte sum counts as
    // activity; otherwise a stalled transfer would never time out.
    const curl_off_t seen = dlnow + ulnow;
    if (seen != self->progress_seen) {
      self->progress_seen = seen;
      self->Touch();
    }
    return 0;
  }
  curl_off_t progress_seen = 0;

  // Host "::1" with port 8080 and path "/a" gives "[::1]:8080/a" after the scheme: an IPv6 address
  // needs brackets, or its colons would read as a port. Port 0 leaves the scheme's default port,
  // and the path is appended as it stands.
  std::string Url() const {
    std::string url = secure ? "https://" : "http://";
    if (host.find(':') != std::string::npos && host.front() != '[') {
      url += '[' + host + ']';
    } else {
      url += host;
    }
    if (port != 0) url += ':' + std::to_string(port);
    url += path.empty() ? "/" : path;
    return url;
  }

  bool HasHeader(std::string_view name) const {
    return std::any_of(header_names.begin(), header_names.end(),
                       [&](const std::string& n) { return EqualsNoCase(n, name); });
  }

  // Needs the handles from Open and takes the settings as they are now: a target, header or
  // connect limit changed later has no effect. On success the transfer is attached but nothing has
  // been sent yet; Drive does that.
  int Start() {
    if (easy == nullptr || multi == nullptr) return http_error::kIncorrectHandleState;
    const bool has_body = streamed ? stream_total > 0 : !body.empty();
    const std::string url = Url();
    Curl().easy_setopt(easy, CURLOPT_URL, url.c_str());
    Curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Every request has a connection of its own, as if its session were new.
    Curl().easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    // Closes the connection after the transfer, so a pooled multi handle brings none along to the
    // next one.
    Curl().easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    Curl().easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    Curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // An https request may not be redirected to plain http: curl then ends with
    // CURLE_UNSUPPORTED_PROTOCOL, which CollectDone turns into kRedirectFailed.
    Curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    Curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    Curl().easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    Curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    Curl().easy_setopt(easy, CURLOPT_USERAGENT, session.user_agent.c_str());
    Curl().easy_setopt(easy, CURLOPT_PROXY, session.use_proxy ? session.proxy_server.c_str() : "");
    const std::string no_proxy = NoProxyList(session.proxy_bypass);
    if (session.use_proxy && !no_proxy.empty()) Curl().easy_setopt(easy, CURLOPT_NOPROXY, no_proxy.c_str());
    long connect_limit = 0;
    // curl's connect limit includes resolving the name, so both are added: 5000 to resolve and
    // 60000 to connect give 65000. Without a connect limit, the 0 selects curl's own default of
    // 300 s.
    if (connect_ms > 0) connect_limit = static_cast<long>(connect_ms) + std::max<int32_t>(resolve_ms, 0);
    Curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connect_limit);

    Curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeader);
    Curl().easy_setopt(easy, CURLOPT_HEADERDATA, this);
    Curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
    Curl().easy_setopt(easy, CURLOPT_WRITEDATA, this);
    Curl().easy_setopt(easy, CURLOPT_READFUNCTION, &Impl::OnRead);
    Curl().easy_setopt(easy, CURLOPT_READDATA, this);
    Curl().easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Impl::OnSeek);
    Curl().easy_setopt(easy, CURLOPT_SEEKDATA, this);
    Curl().easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::OnPrereq);
    Curl().easy_setopt(easy, CURLOPT_PREREQDATA, this);
    Curl().easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnProgress);
    Curl().easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    Curl().easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    const curl_off_t total = streamed ? static_cast<curl_off_t>(stream_total) : static_cast<curl_off_t>(body.size());
    body_done = !has_body;
    if (verb == "HEAD") {
      Curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
      body_done = true;
    } else if (verb == "PUT") {
      // An upload keeps its verb and body on 301 and 302 and becomes GET on 303, as HTTP asks.
      Curl().easy_setopt(easy, CURLOPT_UPLOAD, 1L);
      Curl().easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, total);
    } else if (has_body || verb == "POST" || verb == "PATCH") {
      // Also taken by a GET or DELETE that has a body: POST makes curl read it through OnRead, and
      // the custom request below puts the real verb back.
      Curl().easy_setopt(easy, CURLOPT_POST, 1L);
      Curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, total);
      // Without this, curl would ask OnRead for the body of an empty POST. The literal outlives
      // the transfer, which matters because curl does not copy POSTFIELDS.
      if (!has_body) Curl().easy_setopt(easy, CURLOPT_POSTFIELDS, "");
      if (verb != "POST") {
        Curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
        // Only POST turns into GET on 301 and 302.
        Curl().easy_setopt(easy, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_301 | CURL_REDIR_POST_302));
      }
    } else if (verb == "GET") {
      Curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      Curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    std::vector<std::string> lines = header_lines;
    // curl adds these on its own; the caller's requests carry only what the caller set.
    for (const char* name : {"Accept", "Content-Type", "Expect"}) {
      if (!HasHeader(name)) lines.push_back(std::string(name) + ":");
    }
    for (const std::string& line : lines) header_list = Curl().slist_append(header_list, line.c_str());
    Curl().easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);

    if (Curl().multi_add_handle(multi, easy) != CURLM_OK) return http_error::kInternalError;
    attached = true;
    Touch();
    return 0;
  }

  // Ends the transfer for good: later Drive calls return `code` once their goal cannot be met from
  // what has already arrived.
  void Finish(int code) {
    if (attached) {
      Curl().multi_remove_handle(multi, easy);
      attached = false;
    }
    done = true;
    result = code;
  }

  void CollectDone() {
    int left = 0;
    while (CURLMsg* message = Curl().multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE || message->easy_handle != easy) continue;
      // Copied first, since Finish removes the easy handle and the message is not valid after
      // that.
      const CURLcode code = message->data.result;
      int mapped = MapCurlError(code);
      if ((code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_SEND_FAIL_REWIND) && source_error != 0) {
        mapped = source_error;
      }
      if (code == CURLE_UNSUPPORTED_PROTOCOL && redirect_seen) mapped = http_error::kRedirectFailed;
      // A transfer that succeeded without a head taken so far gets the block collected last, so a
      // result of 0 implies a head and ReceiveResponse cannot succeed without one.
      if (mapped == 0 && !head_done) {
        long response = 0;
        Curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &response);
        if (cur_status == 0) cur_status = static_cast<int>(response);
        TakeCurrentHead();
      }
      Finish(mapped);
    }
  }

  bool Reached(Goal goal) const {
    switch (goal) {
      case Goal::kSent: return (connected && body_done) || head_done;
      case Goal::kHead: return head_done;
      case Goal::kData: return buffer_pos < buffer.size();
    }
    return false;
  }

  // 0 means no idle limit: until a connection stands, curl's connect limit rules. After that
  // send_ms applies while body remains and no head has come, then receive_ms.
  int IdleLimit() const {
    if (!connected) return 0;
    return (!body_done && !head_done) ? send_ms : receive_ms;
  }

  int Drive(Goal goal) {
    while (true) {
      if (!done) {
        int running = 0;
        if (Curl().multi_perform(multi, &running) != CURLM_OK) {
          Finish(http_error::kInternalError);
          return result;
        }
        CollectDone();
      }
      // The goal is checked before the result, so bytes that came before an error still reach the
      // caller: if 500 bytes arrive and the connection is then reset, ReadBody returns the 500 and
      // the next call the error.
      if (Reached(goal)) return 0;
      if (done) return result;
      long wait_ms = 1000;
      const int limit = IdleLimit();
      if (limit > 0) {
        const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_activity).count();
        if (idle >= limit) {
          Finish(http_error::kTimeout);
          return result;
        }
        // With a limit of 30000 and 29800 ms idle the wait is 200 ms, so the timeout is noticed on
        // time and not after a full second.
        wait_ms = std::min<long>(wait_ms, static_cast<long>(limit - idle));
      }
      Curl().multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long>(wait_ms, 1)), nullptr);
    }
  }
};

HttpTransfer::HttpTransfer() : impl_(std::make_unique<Impl>()) {}
HttpTransfer::~HttpTransfer() = default;

int HttpTransfer::Open(const HttpSessionOptions& options) {
  // The function pointers may be null when loading failed, so this comes before the first use of
  // them.
  if (!Curl().loaded()) return http_error::kInternalError;
  impl_->session = options;
  impl_->easy = Curl().easy_init();
  impl_->multi = ThreadMultiPool().Acquire();
  if (impl_->easy == nullptr || impl_->multi == nullptr) return http_error::kOutOfMemory;
  return 0;
}

// Values of 0 or less leave the present limit, unlike SetTimeouts, which stores them and so can
// switch the idle limits off.
void HttpTransfer::SetSessionTimeouts(int32_t resolve_ms, int32_t connect_ms) {
  if (resolve_ms > 0) impl_->resolve_ms = resolve_ms;
  if (connect_ms > 0) impl_->connect_ms = connect_ms;
}

void HttpTransfer::SetTarget(bool secure, std::string host, uint16_t port, std::string verb,
                             std::string path_and_query) {
  impl_->secure = secure;
  impl_->host = std::move(host);
  impl_->port = port;
  impl_->verb = std::move(verb);
  impl_->path = std::move(path_and_query);
}

void HttpTransfer::SetTimeouts(int32_t resolve_ms, int32_t connect_ms, int32_t send_ms, int32_t receive_ms) {
  impl_->resolve_ms = resolve_ms;
  impl_->connect_ms = connect_ms;
  impl_->send_ms = send_ms;
  impl_->receive_ms = receive_ms;
}

void HttpTransfer::DisableRedirects() { impl_->follow = false; }

int HttpTransfer::AddHeader(std::string_view name, std::string_view value) {
  // A line end would begin another header line, and a colon would shift where the name ends; such
  // a header is refused and not stored.
  auto bad = [](std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; };
  if (name.empty() || bad(name) || bad(value) || name.find(':') != std::string_view::npos) {
    return http_error::kInvalidParameter;
  }
  // "Name;" sends a header with an empty value; "Name:" would remove it.
  std::string line(name);
  line += value.empty() ? ";" : ": ";
  line += value;
  impl_->header_lines.push_back(std::move(line));
  impl_->header_names.emplace_back(name);
  return 0;
}

// Returns once the body is handed to curl or a head has come, not when the whole answer is in. A
// status such as 404 is no error here; Status() tells it.
int HttpTransfer::Send(std::string body) {
  impl_->body = std::move(body);
  impl_->streamed = false;
  int error = impl_->Start();
  if (error != 0) return error;
  return impl_->Drive(Goal::kSent);
}

int HttpTransfer::SendStreamed(uint64_t total_length, HttpBodySource source, HttpBodyRewind rewind) {
  impl_->streamed = true;
  impl_->stream_total = total_length;
  impl_->source = std::move(source);
  impl_->rewind = std::move(rewind);
  int error = impl_->Start();
  if (error != 0) return error;
  return impl_->Drive(Goal::kSent);
}

int HttpTransfer::ReceiveResponse() {
  if (impl_->easy == nullptr) return http_error::kIncorrectHandleState;
  return impl_->Drive(Goal::kHead);
}

int HttpTransfer::Status() const { return impl_->head_done ? impl_->status : 0; }

// The first field of that name wins when it is repeated. True with an empty value means the header
// is present but empty.
bool HttpTransfer::Header(std::string_view name, std::string& value) const {
  value.clear();
  if (!impl_->head_done) return false;
  for (const auto& field : impl_->head_fields) {
    if (EqualsNoCase(field.first, name)) {
      value = field.second;
      return true;
    }
  }
  return false;
}

std::string HttpTransfer::RawHeaders() const { return impl_->head_done ? impl_->head_block : std::string(); }

// Appends to `chunk` without clearing it. With max_bytes above 0, a return of 0 with nothing added
// is the end of the body. With 16384 bytes buffered and max_bytes 10000, two calls give 10000 and
// 6384, and the third drives curl again.
int HttpTransfer::ReadBody(std::string& chunk, size_t max_bytes) {
  Impl& s = *impl_;
  if (s.buffer_pos == s.buffer.size()) {
    s.buffer.clear();
    s.buffer_pos = 0;
    const int error = s.Drive(Goal::kData);
    if (error != 0) return error;
  }
  const size_t n = std::min(max_bytes, s.buffer.size() - s.buffer_pos);
  chunk.append(s.buffer, s.buffer_pos, n);
  s.buffer_pos += n;
  return 0;
}

int32_t HttpTransfer::ReceiveTimeout() const { return impl_->receive_ms; }

// Identifies the transfer by the address of its Impl. The longest text, two characters of prefix,
// 16 hex digits and the end mark, takes 19 of the 32 bytes.
std::string HttpTransfer::HandleText() const {
  char text[32];
  std::snprintf(text, sizeof(text), "&H%llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(impl_.get())));
  return text;
}

}  // namespace velmaris
