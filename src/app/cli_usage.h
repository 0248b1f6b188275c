#pragma once
// The usage text that --help writes to Logs/Velmaris-CLI-usage.txt beside the executable.

#include <string>

namespace velmaris {

/// Exe folder + "Logs/Velmaris-CLI-usage.txt".
std::string CliUsagePath();
/// The 65 usage lines joined by CR LF, no line break after the last.
std::string CliUsageText();

}  // namespace velmaris
