#pragma once
// The permission bits of a file, for tests of files that must stay private, and its inode, for tests of files
// that must not be rewritten.

#include <cstdint>
#include <string>

#include <sys/stat.h>

namespace velmaris {

/// The permission bits (mode & 0777) of the path; 0 when it cannot be examined.
inline unsigned FileMode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 0777) : 0u;
}

/// The inode of the path; 0 when it cannot be examined. An atomic rewrite always gives the file a new one.
inline std::uint64_t FileInode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_ino) : 0u;
}

}  // namespace velmaris
