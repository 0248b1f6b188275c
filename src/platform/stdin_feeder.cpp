#include "platform/stdin_feeder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace velmaris {

StdinFeeder::~StdinFeeder() { Stop(); }

void StdinFeeder::Start(int fd, std::string text) {
  Stop();
  stop_ = false;
  if (fd < 0) return;
  if (text.empty()) {
    ::close(fd);
    return;
  }
  thread_ = std::thread(&StdinFeeder::Run, this, fd, std::move(text));
}

void StdinFeeder::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void StdinFeeder::Run(int fd, std::string text) {
  // A child that ends early closes its side: the write then fails with EPIPE instead of killing us.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  size_t written = 0;
  while (written < text.size() && !stop_) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  // A SIGPIPE raised by this thread's write stays pending on it and ends with it.
  timespec none{0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &none) > 0) {
  }
}

}  // namespace velmaris
