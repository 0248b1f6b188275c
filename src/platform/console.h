#pragma once
// The terminal of a command-line run: text written whole to the process's standard output or standard error, or to a
// pipe whose reader may be gone.

#include <string_view>

namespace velmaris {

/// Writes the whole text to the descriptor. A reader that has gone away (a closed pipe) makes the write fail with
/// EPIPE instead of killing the process with SIGPIPE; false when it could not be written whole.
bool WriteWhole(int fd, std::string_view text);

/// Writes the text whole to standard output, unbuffered; false when it could not be written (a closed pipe
/// fails the write without a SIGPIPE).
bool WriteToStandardOutput(std::string_view text);
/// The same for standard error.
bool WriteToStandardError(std::string_view text);

}  // namespace velmaris
