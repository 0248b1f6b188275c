/*
 * Serves HTTP/1.1 over plain sockets to clients on the same machine. One thread accepts
 * connections and starts a worker for each, which reads a request, records it, picks an answer and
 * writes it, then repeats until the connection has to close. The mutex guards the handler, queued
 * answers, recorded requests, workers, open descriptors and stop flag, and it is not held while a
 * handler runs or bytes are transferred. The destructor wakes the waiting threads and joins them
 * before closing the listening socket and the pipe.
 */
#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace velmaris::testing_support {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Ignores ASCII case; Serve also uses it for header values, so "Close" matches "close". The length
// test comes first because std::equal would otherwise read past a shorter `b`.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::string Trim(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(start, end - start + 1));
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a write to a closed peer
// into a false result instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

/// Reads from a connection with a carry-over buffer.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}

  // Appends whatever one recv delivers; false when the peer has closed, the socket was shut down
  // or the read failed.
  bool Fill() {
    char chunk[16384];
    while (true) {
      const ssize_t got = ::recv(fd_, chunk, sizeof(chunk), 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      buffer_.append(chunk, static_cast<size_t>(got));
      return true;
    }
  }

  // Searches the whole buffer after each read, so a marker split across two reads is still found.
  // The marker is dropped, and the bytes behind it stay buffered for the body or the next request.
  bool ReadUntil(std::string_view marker, std::string& out) {
    size_t at;
    while ((at = buffer_.find(marker)) == std::string::npos) {
      if (!Fill()) return false;
    }
    out = buffer_.substr(0, at);
    buffer_.erase(0, at + marker.size());
    return true;
  }

  bool ReadExactly(size_t count, std::string& out) {
    while (buffer_.size() < count) {
      if (!Fill()) return false;
    }
    // Appends instead of replacing, which lets ReadChunkedBody collect successive chunks in one
    // string.
    out.append(buffer_, 0, count);
    buffer_.erase(0, count);
    return true;
  }

 private:
  int fd_;
  std::string buffer_;
};

bool ReadChunkedBody(Reader& reader, std::string& body) {
  while (true) {
    std::string size_line;
    if (!reader.ReadUntil("\r\n", size_line)) return false;
    // The size is hexadecimal and parsing stops at the first other character: "1A;name=x" gives
    // 26.
    const size_t size = std::stoul(size_line, nullptr, 16);
    if (size == 0) {
      std::string trailer;
      // Without trailer fields this reads the empty line that ends the body, leaving the buffer at
      // the next request.
      return reader.ReadUntil("\r\n", trailer);
    }
    std::string crlf;
    if (!reader.ReadExactly(size, body) || !reader.ReadExactly(2, crlf)) return false;
  }
}

// Splits the request line at its first and last space: in "GET /a?b=1 HTTP/1.1" these are at 3 and
// 10, so the target is the 6 characters from position 4. A line with fewer than two spaces is
// refused.
bool ParseHead(const std::string& head, RecordedRequest& request) {
  const size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const size_t a = first.find(' ');
  const size_t b = first.rfind(' ');
  if (a == std::string::npos || b == a) return false;
  request.method = first.substr(0, a);
  request.target = first.substr(a + 1, b - a - 1);
  request.version = first.substr(b + 1);
  size_t at = line_end == std::string::npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    size_t end = head.find("\r\n", at);
    // The last header line has no line break, since ReadUntil removed it together with the blank
    // line.
    if (end == std::string::npos) end = head.size();
    const std::string line = head.substr(at, end - at);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) request.headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
    at = end + 2;
  }
  return true;
}

int ListenOnLoopback(int backlog, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads back which one it was.
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    throw std::runtime_error("bind or listen failed");
  }
  socklen_t length = sizeof(address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& header : headers) {
    if (SameName(header.first, name)) return header.second;
  }
  return {};
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& header) { return SameName(header.first, name); });
}

// Without a '?' find returns npos, and substr then keeps the whole target.
std::string RecordedRequest::Path() const { return target.substr(0, target.find('?')); }

bool ScriptedResponse::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& header) { return SameName(header.first, name); });
}

ScriptedResponse ScriptedResponse::Text(int status, std::string body, std::string content_type) {
  ScriptedResponse response;
  response.status = status;
  response.body = std::move(body);
  response.headers.emplace_back("Content-Type", std::move(content_type));
  return response;
}

ScriptedResponse ScriptedResponse::Json(int status, std::string body) {
  return Text(status, std::move(body), "application/json; charset=utf-8");
}

ScriptedResponse ScriptedResponse::Redirect(int status, std::string location) {
  ScriptedResponse response;
  response.status = status;
  response.headers.emplace_back("Location", std::move(location));
  return response;
}

LoopbackHttpServer::LoopbackHttpServer() {
  listen_fd_ = ListenOnLoopback(64, port_);
  if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Started last, because AcceptLoop uses both the listening socket and the pipe at once.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// Each kind of wait needs its own wake-up: shutdown ends blocked socket calls, the condition
// variable ends Pause, and the pipe byte ends poll. The acceptor is joined first so that no worker
// can be added while the list is walked. The workers are joined without the mutex, which Serve
// needs in order to finish; a handler still running is waited for.
LoopbackHttpServer::~LoopbackHttpServer() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  stop_signal_.notify_all();
  const char wake = 'x';
  [[maybe_unused]] const ssize_t written = ::write(wake_pipe_[1], &wake, 1);
  acceptor_.join();
  for (Worker& worker : workers_) worker.thread.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

std::string LoopbackHttpServer::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void LoopbackHttpServer::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> guard(mutex_);
  handler_ = std::move(handler);
}

void LoopbackHttpServer::Enqueue(ScriptedResponse response) {
  std::lock_guard<std::mutex> guard(mutex_);
  queue_.push_back(std::move(response));
}

std::vector<RecordedRequest> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

size_t LoopbackHttpServer::RequestCount() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_.size();
}

RecordedRequest LoopbackHttpServer::LastRequest() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

void LoopbackHttpServer::AcceptLoop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> guard(mutex_);
    // The destructor has already gone through open_fds_ by now, so it would never shut this
    // connection down, and its worker could block the join.
    if (stopping_) {
      ::close(fd);
      return;
    }
    ReapFinishedWorkers();
    open_fds_.push_back(fd);
    // The thread and its list entry share ownership of the flag, so it stays valid whichever goes
    // first.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back(Worker{std::thread([this, fd, finished] {
                                Serve(fd);
                                finished->store(true);
                              }),
                              finished});
  }
}

void LoopbackHttpServer::ReapFinishedWorkers() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    // Only finished workers are joined: Serve takes the mutex on its way out, so waiting here for
    // a running one would deadlock.
    if (it->finished->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

// Queued answers go before the handler. The request is recorded first, so a client that has its
// reply can already find the request in Requests(). The handler is copied and called without the
// lock, so it may itself call Enqueue or Requests.
ScriptedResponse LoopbackHttpServer::Answer(const RecordedRequest& request) {
  Handler handler;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.push_back(request);
    if (!queue_.empty()) {
      ScriptedResponse next = std::move(queue_.front());
      queue_.pop_front();
      return next;
    }
    handler = handler_;
  }
  return handler ? handler(request) : ScriptedResponse{};
}

bool LoopbackHttpServer::Pause(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for returns the predicate's value: true means stopping, false means the full delay has
  // passed.
  return !stop_signal_.wait_for(lock, delay, [this] { return stopping_; });
}

void LoopbackHttpServer::Serve(int fd) {
  Reader reader(fd);
  while (true) {
    std::string head;
    RecordedRequest request;
    if (!reader.ReadUntil("\r\n\r\n", head) || !ParseHead(head, request)) break;
    // Such a client may hold its body back until it sees this interim reply, so it must go out
    // before the body is read.
    if (SameName(request.Header("Expect"), "100-continue") && !SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) break;
    bool body_ok = true;
    // Chunked encoding takes precedence over Content-Length; with neither header the body stays
    // empty.
    if (SameName(request.Header("Transfer-Encoding"), "chunked")) {
      body_ok = ReadChunkedBody(reader, request.body);
    } else if (request.HasHeader("Content-Length")) {
      body_ok = reader.ReadExactly(std::stoull(request.Header("Content-Length")), request.body);
    }
    if (!body_ok) break;
    const ScriptedResponse response = Answer(request);
    if (response.drop_connection || !Pause(response.head_delay)) break;

    const bool no_body = response.status == 204 || response.status == 304 || response.status < 200;
    // With no length given, closing the connection is the only way to mark the end of the body.
    bool close_after = response.omit_content_length || SameName(request.Header("Connection"), "close");
    for (const auto& header : response.headers) {
      if (SameName(header.first, "Connection") && SameName(header.second, "close")) close_after = true;
    }
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                      (response.reason.empty() ? ReasonPhrase(response.status) : response.reason) + "\r\n";
    bool has_length = false;
    for (const auto& header : response.headers) {
      out += header.first + ": " + header.second + "\r\n";
      // A scripted Content-Length is sent unchanged, even if it differs from the body: 10 with a
      // 4-byte body and "Connection: close" looks like a cut transfer.
      has_length = has_length || SameName(header.first, "Content-Length");
    }
    if (!has_length && !no_body && !response.omit_content_length) {
      out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    }
    if (close_after && !response.HasHeader("Connection")) out += "Connection: close\r\n";
    out += "\r\n";
    // A HEAD reply still announces the length of the body it leaves out.
    const bool send_body = request.method != "HEAD" && !no_body;
    if (response.body_delay.count() > 0) {
      if (!SendAll(fd, out) || !Pause(response.body_delay)) break;
      // The head has gone out already; without this it would be sent a second time in front of the
      // body.
      out.clear();
    }
    if (send_body) out += response.body;
    if (!SendAll(fd, out) || close_after) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  // Removing and closing under one lock matters because the system may reuse a closed number at
  // once; the destructor could then shut down an unrelated descriptor.
  std::lock_guard<std::mutex> guard(mutex_);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::close(fd);
}

UnansweredPort::UnansweredPort() {
  listen_fd_ = ListenOnLoopback(0, port_);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port_));
  // Fill the accept queue; later connection attempts then stay unanswered.
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, so that connect returns at once even when the queue is full and the attempt
    // stays pending; its result is therefore not checked.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    fillers_.push_back(fd);
  }
}

UnansweredPort::~UnansweredPort() {
  for (int fd : fillers_) ::close(fd);
  ::close(listen_fd_);
}

}  // namespace velmaris::testing_support
