#pragma once
// The stub registry lock as a second Velmaris process holds it, and a shortened wait for it, for tests of what
// the registry's writers do while they cannot take it.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "stubs/stub_registry_lock.h"

namespace velmaris {

/// Holds the registry lock the way a second Velmaris process does: its own open file description.
class OtherProcessLock {
 public:
  explicit OtherProcessLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT, 0666)) {
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~OtherProcessLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  OtherProcessLock(const OtherProcessLock&) = delete;
  OtherProcessLock& operator=(const OtherProcessLock&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

/// Shortens the registry lock's wait for one test.
class ScopedLockWait {
 public:
  explicit ScopedLockWait(std::chrono::milliseconds wait) { detail::SetStubRegistryLockWait(wait); }
  ~ScopedLockWait() { detail::SetStubRegistryLockWait(std::chrono::milliseconds(30000)); }
  ScopedLockWait(const ScopedLockWait&) = delete;
  ScopedLockWait& operator=(const ScopedLockWait&) = delete;
};

}  // namespace velmaris
