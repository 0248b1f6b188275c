#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace velmaris::testing_support {

/// One request as the server received it.
struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;                                          // raw bytes (a chunked body decoded)

  /// Value of the first header of that name (case-insensitive), empty when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  /// The path without the query.
  std::string Path() const;
};

/// The answer to one request.
struct ScriptedResponse {
  int status = 200;
  std::string reason;  // empty: a standard phrase
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  /// Wait before the response head is sent, and between head and body.
  std::chrono::milliseconds head_delay{0};
  std::chrono::milliseconds body_delay{0};
  /// Close the connection without answering.
  bool drop_connection = false;
  /// Leave out Content-Length; the body then ends when the connection closes. A "Connection: close"
  /// header also closes the connection after the answer (a larger Content-Length then cuts the body).
  bool omit_content_length = false;

  bool HasHeader(std::string_view name) const;

  static ScriptedResponse Text(int status, std::string body, std::string content_type = "text/plain");
  static ScriptedResponse Json(int status, std::string body);
  static ScriptedResponse Redirect(int status, std::string location);
};

/// A small HTTP/1.1 server on 127.0.0.1 and a free port, on threads of its own, for tests. Each request
/// is recorded and answered by the handler, or by the next queued answer, or with 200 and no body.
class LoopbackHttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  LoopbackHttpServer();
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int Port() const { return port_; }
  /// "http://127.0.0.1:<port>" followed by `path`.
  std::string Url(std::string_view path = "/") const;

  void SetHandler(Handler handler);
  void Enqueue(ScriptedResponse response);

  std::vector<RecordedRequest> Requests() const;
  size_t RequestCount() const;
  /// The last request; an empty record when none arrived.
  RecordedRequest LastRequest() const;

 private:
  void AcceptLoop();
  void Serve(int fd);
  ScriptedResponse Answer(const RecordedRequest& request);
  /// Sleeps up to `delay`; false when the server is stopping.
  bool Pause(std::chrono::milliseconds delay);

  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  Handler handler_;
  std::deque<ScriptedResponse> queue_;
  std::vector<RecordedRequest> requests_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  /// Joins the workers whose connections have ended (called with mutex_ held).
  void ReapFinishedWorkers();
  std::list<Worker> workers_;
  std::vector<int> open_fds_;
  std::thread acceptor_;
};

/// A port on 127.0.0.1 whose connection attempts are never answered (its accept queue is full), for
/// connect time-out tests.
class UnansweredPort {
 public:
  UnansweredPort();
  ~UnansweredPort();
  UnansweredPort(const UnansweredPort&) = delete;
  UnansweredPort& operator=(const UnansweredPort&) = delete;
  int Port() const { return port_; }

 private:
  int listen_fd_ = -1;
  std::vector<int> fillers_;
  int port_ = 0;
};

}  // namespace velmaris::testing_support
