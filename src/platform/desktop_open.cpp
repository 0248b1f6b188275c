#include "platform/desktop_open.h"

#include <errno.h>
#include <fcntl.h>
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

}  // namespace

bool OpenWithDesktopOpener(std::string_view path) {
  if (path.empty() || !DesktopDisplayAvailable()) return false;
  const std::string target(path);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  PipeEnd reader(ends[0]);
  PipeEnd writer(ends[1]);
  // Two forks: the middle child ends at once and is reaped here, so the opener never becomes our zombie and
  // nobody waits for it.
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    setsid();
    const pid_t opener = fork();
    if (opener == 0) RunOpener(target, writer.Get());
    _exit(opener < 0 ? 1 : 0);
  }
  writer.Close();
  // The report pipe reaches its end once the opener started (or the middle child ended without one); a byte in it
  // is the reason the start failed.
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(reader.Get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return WaitForChild(child) == 0 && got == 0;
}

}  // namespace velmaris
