#pragma once
// The terminal of a command-line run: text written whole to the process's standard output or standard error.

#include <string_view>

namespace velmaris {

/// Writes the text whole to standard output, unbuffered; false when it could not be written (a closed pipe
/// fails the write without a SIGPIPE).
bool WriteToStandardOutput(std::string_view text);
/// The same for standard error.
bool WriteToStandardError(std::string_view text);

}  // namespace velmaris
