#pragma once
// The usage text that --help writes to Logs/Velmaris-CLI-usage.txt beside the executable, and the same text with
// a short description under each option for the terminal.

#include <string>
#include <string_view>

namespace velmaris {

/// Exe folder + "Logs/Velmaris-CLI-usage.txt".
std::string CliUsagePath();
/// The 65 usage lines joined by CR LF, no line break after the last.
std::string CliUsageText();
/// The usage as --help prints it on the terminal: LF line ends, the usage lines with a short description
/// (indented, on its own line) under each option, and how the desktop GUI starts after the title.
std::string CliTerminalHelpText();
/// The program's version, as --version prints it.
std::string_view VelmarisVersion();

}  // namespace velmaris
