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
/// The arguments joined by blanks (an argument holding a blank or tab is put in double quotes), trimmed.
std::string CommandLineText();

}  // namespace velmaris
