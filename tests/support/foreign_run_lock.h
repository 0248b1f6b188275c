#pragma once
// A project's run lock held by another process, as the workflow run of another window holds it: a forked copy of
// the test takes the lock and waits. Kill ends that process as kill -9 would; so does the test's end. SIGTERM ends
// it as it ends a run.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "foundation/project_run_lock.h"

namespace velmaris {

class ForeignRunLock {
 public:
  /// `action`: what the holder records it runs (a window step's command-line action, for example).
  ForeignRunLock(const std::string& project_folder, const std::string& run_id, const std::string& action = "") {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::signal(SIGTERM, SIG_DFL);  // a window's Cancel ends it as it ends a run (the test may have caught SIGTERM)
      ::close(ready[0]);
      const ProjectRunLock lock(project_folder, run_id, 0, action);
      const char byte = lock.held() ? '1' : '0';
      [[maybe_unused]] const ssize_t written = ::write(ready[1], &byte, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    held_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1 && byte == '1';
    ::close(ready[0]);
  }
  ~ForeignRunLock() { Kill(); }
  ForeignRunLock(const ForeignRunLock&) = delete;
  ForeignRunLock& operator=(const ForeignRunLock&) = delete;

  bool held() const { return held_; }
  int pid() const { return pid_; }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  int pid_ = -1;
  bool held_ = false;
};

}  // namespace velmaris
