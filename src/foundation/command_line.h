#pragma once
// The process's own command-line arguments, recorded once by main and read back by the
// command-line parser and the run records.

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// Records the arguments after the program's name (main calls this once).
void SetProcessArguments(std::vector<std::string> arguments);
/// The arguments after the program's name, one element per argument.
const std::vector<std::string>& ProcessArguments();
/// The arguments joined by blanks, trimmed. An empty argument or one holding a blank, tab or double quote is put in
/// double quotes, with its double quotes and backslashes escaped by a backslash, so SplitCommandLineText gives the
/// arguments back.
std::string CommandLineText();
/// The arguments of a recorded command line (the inverse of CommandLineText).
std::vector<std::string> SplitCommandLineText(std::string_view text);

}  // namespace velmaris
