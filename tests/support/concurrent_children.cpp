/*
 * Forks the children, holds them at a pipe and releases them together by closing its write end.
 */
#include "support/concurrent_children.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace velmaris {

bool RunInConcurrentChildren(int count, const std::function<int(int index)>& work) {
  int start[2];
  if (::pipe(start) != 0) return false;
  std::vector<pid_t> children;
  for (int index = 0; index < count; ++index) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(start[1]);
      char byte;
      // No byte is ever written: read returns 0 once every write end is closed, which is why each
      // child closes its own copy first.
      while (::read(start[0], &byte, 1) < 0 && errno == EINTR) {
      }
      ::_exit(work(index));
    }
    if (pid > 0) children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);  // end of file for every child at once: they all start now
  // A failed fork makes the result false, but the children that did start are still waited for.
  bool allPassed = static_cast<int>(children.size()) == count;
  for (pid_t pid : children) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    allPassed &= WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return allPassed;
}

}  // namespace velmaris
