#pragma once
// What stands at a path, in words for messages that must name a file and its kind.

#include <string>
#include <string_view>

namespace velmaris {

/// What stands at a path, not following a symbolic link: "a regular file", "a folder", "a symbolic link",
/// "a named pipe (FIFO)", "a socket", "a device", or "missing".
std::string PathKindWords(std::string_view path);

}  // namespace velmaris
