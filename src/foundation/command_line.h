#pragma once
// The process's own command-line arguments, recorded once by main and read back by the
// command-line parser and the run records.

#include <string>
#include <vector>

namespace velmaris {

/// Records the arguments after the program's name (main calls this once).
void SetProcessArguments(std::vector<std::string> arguments);
/// The arguments after the program's name, one element per argument.
const std::vector<std::string>& ProcessArguments();
/// The arguments joined by blanks, trimmed. An empty argument, or one holding a blank, a line break, a quote, a
/// backslash, a dollar sign or a backquote, is put in double quotes with its double quotes, backslashes, dollar
/// signs and backquotes escaped, so that SplitCommandWords (platform/process.h) gives the same arguments back.
std::string CommandLineText();

}  // namespace velmaris
