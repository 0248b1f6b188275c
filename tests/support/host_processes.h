#pragma once
// The processes of the whole host by their command lines, for tests that check that nothing they started outlives
// what should have ended it.

#include <string>

#include "platform/files.h"

namespace velmaris {

/// How many processes of the host have a command line (its words joined by blanks) that holds `part`.
inline int CommandLinesHolding(const std::string& part) {
  int count = 0;
  for (const FolderEntry& entry : ListFolder("/proc")) {
    std::string command;
    if (entry.name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!ReadFileBytes("/proc/" + entry.name + "/cmdline", command)) continue;
    for (char& c : command) c = c == '\0' ? ' ' : c;
    if (command.find(part) != std::string::npos) ++count;
  }
  return count;
}

/// True while a process of the host has a command line that holds `part`.
inline bool CommandLineRuns(const std::string& part) { return CommandLinesHolding(part) > 0; }

}  // namespace velmaris
