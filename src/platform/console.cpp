/*
 * Writes text to a descriptor in a loop until all of it is out or a write fails, with SIGPIPE
 * blocked in the calling thread meanwhile.
 */
#include "platform/console.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace velmaris {

bool WriteWhole(int fd, std::string_view text) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // EAGAIN from a full non-blocking pipe ends here too, so false can mean that part of the
      // text is already out.
      break;
    }
  }
  // A SIGPIPE raised by the write stays pending while blocked: take it before the old mask comes back.
  if (sigismember(&previous, SIGPIPE) == 0) {
    // The zero timeout makes sigtimedwait poll, so it returns at once when no SIGPIPE is pending.
    timespec none{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &none) > 0) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written == text.size();
}

bool WriteToStandardOutput(std::string_view text) { return WriteWhole(STDOUT_FILENO, text); }

bool WriteToStandardError(std::string_view text) { return WriteWhole(STDERR_FILENO, text); }

}  // namespace velmaris
