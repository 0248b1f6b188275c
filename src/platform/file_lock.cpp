/*
 * Takes an exclusive flock on a lock file and gives it up when the object ends. The three
 * constructors differ only in how long Acquire waits and whether it may create the file. A
 * per-thread count lets a nested lock of the same path succeed at once; the nested one must end on
 * the same thread and before the outermost, which alone has the descriptor.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <thread>
#include <utility>

#include "platform/files.h"

namespace velmaris {
namespace {

/// How deeply this thread holds each lock file; only the outermost holder owns the flock.
std::map<std::string, int>& HeldByThisThread() {
  thread_local std::map<std::string, int> held;
  return held;
}

}  // namespace

FileLock::FileLock(std::string path) : path_(std::move(path)) { Acquire(std::chrono::milliseconds(-1)); }

FileLock::FileLock(std::string path, std::chrono::milliseconds maxWait) : path_(std::move(path)) {
  Acquire(maxWait < std::chrono::milliseconds(0) ? std::chrono::milliseconds(0) : maxWait);
}

FileLock::FileLock(std::string path, std::chrono::milliseconds maxWait, ExistingOnly) : path_(std::move(path)) {
  Acquire(maxWait < std::chrono::milliseconds(0) ? std::chrono::milliseconds(0) : maxWait, false);
}

void FileLock::Acquire(std::chrono::milliseconds maxWait, bool create) {
  auto& held = HeldByThisThread();
  // A second open of the file would make its flock wait for the one this thread already has, so
  // nesting only raises the count.
  if (auto it = held.find(path_); it != held.end()) {
    ++it->second;
    held_ = true;
    opened_ = true;
    return;
  }
  fd_ = create ? OpenRegularFile(path_, O_RDWR | O_CREAT, 0666) : OpenRegularFile(path_, O_RDWR);
  if (fd_ < 0) return;
  opened_ = true;
  const bool forever = maxWait < std::chrono::milliseconds(0);
  const auto deadline = std::chrono::steady_clock::now() + (forever ? std::chrono::milliseconds(0) : maxWait);
  int result;
  for (;;) {
    result = ::flock(fd_, forever ? LOCK_EX : LOCK_EX | LOCK_NB);
    if (result == 0) break;
    if (errno == EINTR) continue;
    // With a wait of 50 ms the tries come at about 0, 20, 40 and 60 ms; a wait of zero makes one
    // try.
    if (forever || errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (result != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  held[path_] = 1;
  held_ = true;
}

FileLock::~FileLock() {
  if (!held_) return;
  auto& held = HeldByThisThread();
  auto it = held.find(path_);
  if (it != held.end() && --it->second > 0) return;
  if (it != held.end()) held.erase(it);
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
}

}  // namespace velmaris
