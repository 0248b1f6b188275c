/*
 * Renames with RENAME_NOREPLACE, so that the kernel itself refuses an existing target, and turns
 * to a look and a plain rename only after EINVAL or ENOSYS.
 */
#include "platform/file_moves.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace velmaris {

bool MovePath(std::string_view from, std::string_view to) {
  const std::string source(from);
  const std::string target(to);
  if (source.empty() || target.empty()) return false;
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: test first, then rename.
  struct stat st;
  // With lstat even a link that points nowhere counts as an existing target.
  if (::lstat(target.c_str(), &st) == 0) return false;
  return std::rename(source.c_str(), target.c_str()) == 0;
}

}  // namespace velmaris
