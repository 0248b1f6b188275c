#pragma once
// An exclusive advisory lock (flock(2)) on a lock file, for read-modify-write cycles of files that several
// processes and threads share.

#include <chrono>
#include <string>

namespace velmaris {

/// Holds the lock for its lifetime. The lock file is created when missing and never opened through a symbolic
/// link. Within one thread a nested lock of the same file does not wait; other threads and processes wait until
/// the outermost holder lets go.
class FileLock {
 public:
  explicit FileLock(std::string path);
  /// Waits at most `maxWait` for other holders; held() is false when they kept it that long.
  FileLock(std::string path, std::chrono::milliseconds maxWait);
  /// The same, but a missing lock file is not created: opened() is false then (nobody can hold a lock that has no
  /// file), so a look at who holds it writes nothing.
  struct ExistingOnly {};
  FileLock(std::string path, std::chrono::milliseconds maxWait, ExistingOnly);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  /// False when the lock file could not be opened or locked (the caller then goes on without it), or when a
  /// timed wait ran out.
  bool held() const { return held_; }
  /// False when the lock file could not be opened (a folder, link, FIFO or other non-regular file stands at its
  /// path, or it may not be created); a lock that is merely held elsewhere was opened.
  bool opened() const { return opened_; }

 private:
  /// Locks the file, waiting for ever when `maxWait` is negative.
  void Acquire(std::chrono::milliseconds maxWait, bool create = true);

  std::string path_;
  int fd_ = -1;
  bool held_ = false;
  bool opened_ = false;
};

}  // namespace velmaris
