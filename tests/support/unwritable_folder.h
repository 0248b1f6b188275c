#pragma once
// A folder made read-only for as long as an object lives, for tests of writes that must fail and say where.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace velmaris {

/// Makes a folder refuse new and removed names while its files stay writable, for as long as the object lives: by
/// its mode, or by the immutable flag for root, whom modes do not hold.
class UnwritableFolder {
 public:
  explicit UnwritableFolder(std::string path) : path_(std::move(path)) {
    locked_ = ::geteuid() != 0 ? ::chmod(path_.c_str(), 0555) == 0 : SetImmutable(true);
  }
  ~UnwritableFolder() {
    if (locked_ && ::geteuid() != 0) ::chmod(path_.c_str(), 0755);
    if (locked_ && ::geteuid() == 0) SetImmutable(false);
  }
  UnwritableFolder(const UnwritableFolder&) = delete;
  UnwritableFolder& operator=(const UnwritableFolder&) = delete;
  bool locked() const { return locked_; }

 private:
  bool SetImmutable(bool on) const {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  std::string path_;
  bool locked_ = false;
};

}  // namespace velmaris
