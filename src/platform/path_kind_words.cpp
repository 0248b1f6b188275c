/*
 * Names what stands at a path from the mode bits of a single lstat, and answers from access
 * whether entries can be made there.
 */
#include "platform/path_kind_words.h"

#include <sys/stat.h>
#include <unistd.h>

namespace velmaris {

std::string PathKindWords(std::string_view path) {
  struct stat st {};
  // Whatever makes lstat fail, such as a parent folder that may not be searched, also counts as
  // missing.
  if (path.empty() || ::lstat(std::string(path).c_str(), &st) != 0) return "missing";
  if (S_ISREG(st.st_mode)) return "a regular file";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "a named pipe (FIFO)";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a device";
}

bool IsFolderWritable(std::string_view path) {
  return !path.empty() && ::access(std::string(path).c_str(), W_OK | X_OK) == 0;
}

}  // namespace velmaris
