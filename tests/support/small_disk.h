#pragma once
// A small file system for one test: a tmpfs of a given size mounted on a folder while the object lives (also when
// the test fails), for the tests of a disk that fills. Mounting needs root (CI runs as root); where this process may
// not mount, mounted() is false and why() says why, for an honest GTEST_SKIP.

#include <string>

namespace velmaris {

class SmallDisk {
 public:
  SmallDisk(const std::string& folder, int kilobytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  /// Makes room: the same tmpfs, `kilobytes` large, what it holds kept.
  bool Grow(int kilobytes) const;

 private:
  std::string folder_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace velmaris
