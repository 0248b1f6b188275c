#pragma once
// Private working folders (mode 0700) for one child run, outside any version-controlled tree, removed when the
// run ends: by the destructor on every normal path, and by a SIGINT or SIGTERM handler (which also ends the
// child's process group) when the process is interrupted meanwhile.

#include <string>
#include <string_view>

namespace velmaris {

/// True when `path` or one of its parent folders holds .git, .hg or .svn.
bool InsideVersionControlledTree(std::string_view path);

/// The folder private run folders are made in: $TMPDIR when it is an absolute, existing folder outside any
/// version-controlled tree, else /tmp.
std::string PrivateRunBase();

class ScopedPrivateFolder {
 public:
  ScopedPrivateFolder() = default;
  ~ScopedPrivateFolder();
  ScopedPrivateFolder(const ScopedPrivateFolder&) = delete;
  ScopedPrivateFolder& operator=(const ScopedPrivateFolder&) = delete;

  /// Creates PrivateRunBase()/<prefix>-XXXXXX with mode 0700 and arms the signal clean-up. Only one folder is
  /// armed at a time; a second Create while one is armed fails. False with `error` on failure.
  bool Create(std::string_view prefix, std::string& error);
  /// The process group the signal handler ends before it removes the folder (0: none).
  void SetChildGroup(int pgid);
  /// Removes the folder and disarms the handler.
  void Remove();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace velmaris
