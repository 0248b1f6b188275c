#pragma once
// What stands at a path, in words for messages that must name a file and its kind.

#include <string>
#include <string_view>

namespace velmaris {

/// What stands at a path, not following a symbolic link: "a regular file", "a folder", "a symbolic link",
/// "a named pipe (FIFO)", "a socket", "a device", or "missing".
std::string PathKindWords(std::string_view path);

/// True when this process may create entries in the folder (not read-only to it, not on a read-only mount, not
/// marked immutable): for messages that must name the folder that refused a write.
bool IsFolderWritable(std::string_view path);

}  // namespace velmaris
