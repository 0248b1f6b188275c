/*
 * Polls with a zero timeout before its one read, so that the read finds bytes waiting.
 */
#include "platform/pipe_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace velmaris {

std::size_t DiscardWaitingBytes(int fd, std::size_t max) {
  if (fd < 0 || max == 0) return 0;
  pollfd waiting{fd, POLLIN, 0};
  // A pipe at its end with nothing left reports POLLHUP without POLLIN.
  if (::poll(&waiting, 1, 0) <= 0 || (waiting.revents & POLLIN) == 0) return 0;
  std::vector<char> buffer(max);
  ssize_t count = -1;
  do {
    count = ::read(fd, buffer.data(), buffer.size());
  } while (count < 0 && errno == EINTR);
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

}  // namespace velmaris
