#include "platform/desktop_open.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/environment.h"
#include "platform/process.h"

namespace velmaris {

bool DesktopDisplayAvailable() {
  return !EnvironmentValue("DISPLAY").empty() || !EnvironmentValue("WAYLAND_DISPLAY").empty();
}

namespace {

// One end of a pipe, closed when it goes out of scope.
class PipeEnd {
 public:
  explicit PipeEnd(int fd) : fd_(fd) {}
  ~PipeEnd() { Close(); }
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  /// Gives the descriptor up without closing it.
  void Release() { fd_ = -1; }

 private:
  int fd_;
};

// The opener's process: its own session, standard streams on /dev/null. When the program cannot be started, the
// reason (errno) goes into `report`, whose end is closed by a successful start.
[[noreturn]] void RunOpener(const std::string& target, int report) {
  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull >= 0) {
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
  }
  execlp("xdg-open", "xdg-open", target.c_str(), static_cast<char*>(nullptr));
  const int error = errno;
  [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
  _exit(127);
}

// The watcher between us and the opener: starts the opener, lets go of the start report (so that its end is the
// opener's exec), waits for the opener and writes its exit code into `exits` (when there is one).
[[noreturn]] void RunWatcher(const std::string& target, int report, int exits) {
  const pid_t opener = fork();
  if (opener == 0) RunOpener(target, report);
  ::close(report);
  int code = 127;
  int status = 0;
  if (opener > 0) {
    pid_t waited = 0;
    do {
      waited = ::waitpid(opener, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == opener) code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  if (exits >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(exits, &code, sizeof code);
  }
  _exit(0);
}

}  // namespace

bool OpenWithDesktopOpener(std::string_view path, int* exit_report) {
  if (exit_report != nullptr) *exit_report = -1;
  if (path.empty() || !DesktopDisplayAvailable()) return false;
  const std::string target(path);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  PipeEnd reader(ends[0]);
  PipeEnd writer(ends[1]);
  int exit_ends[2] = {-1, -1};
  if (exit_report != nullptr && ::pipe2(exit_ends, O_CLOEXEC) != 0) return false;
  PipeEnd exit_reader(exit_ends[0]);
  PipeEnd exit_writer(exit_ends[1]);
  // Two forks: the middle child ends at once and is reaped here, so the watcher (and the opener below it) never
  // becomes our zombie and nobody here waits for them.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    setsid();
    const pid_t watcher = fork();
    if (watcher == 0) RunWatcher(target, writer.Get(), exit_writer.Get());
    _exit(watcher < 0 ? 1 : 0);
  }
  writer.Close();
  exit_writer.Close();
  // The report pipe reaches its end once the opener started (or the children ended without one); a byte in it is
  // the reason the start failed.
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(reader.Get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (WaitForChild(child) != 0 || got != 0) return false;
  if (exit_report != nullptr) {
    *exit_report = exit_reader.Get();
    exit_reader.Release();
  }
  return true;
}

int ReadOpenerExit(int exit_report) {
  if (exit_report < 0) return -1;
  PipeEnd report(exit_report);
  int code = -1;
  ssize_t got = 0;
  do {
    got = ::read(report.Get(), &code, sizeof code);
  } while (got < 0 && errno == EINTR);
  return got == static_cast<ssize_t>(sizeof code) ? code : -1;
}

}  // namespace velmaris
