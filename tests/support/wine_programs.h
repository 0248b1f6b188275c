#pragma once
// Small Windows programs for the runs that end otherwise than by themselves, and the processes of a Wine prefix,
// for the tests of the exe runner and of the helper that runs programs through it.

#include <string>
#include <vector>

#include "platform/files.h"

namespace velmaris {

// Programs for the runs that end otherwise than by themselves. `sleeper [ms]` prints "start", sleeps and prints
// "end" and returns 7; `busy [spawn [exit]]` loops for ever, after starting a copy of itself (which loops) with
// "spawn", and with "exit" returns at once instead; `printer <lines>` prints numbered lines; `winini` appends a
// section to C:\windows\win.ini.
inline constexpr const char* kSleeper =
    "#include <stdio.h>\n#include <stdlib.h>\n#include <windows.h>\n"
    "int main(int argc, char **argv) { puts(\"start\"); fflush(stdout);\n"
    "  Sleep(argc > 1 ? atoi(argv[1]) : 60000); puts(\"end\"); return 7; }\n";
inline constexpr const char* kBusy =
    "#include <stdio.h>\n#include <string.h>\n#include <windows.h>\n"
    "int main(int argc, char **argv) {\n"
    "  if (argc > 1 && strcmp(argv[1], \"spawn\") == 0) {\n"
    "    STARTUPINFOA si; PROCESS_INFORMATION pi; char line[1024];\n"
    "    memset(&si, 0, sizeof si); si.cb = sizeof si;\n"
    "    snprintf(line, sizeof line, \"\\\"%s\\\" child\", argv[0]);\n"
    "    if (!CreateProcessA(NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return 9;\n"
    "    if (argc > 2) return 0;\n"
    "  }\n"
    "  puts(\"busy\"); fflush(stdout);\n"
    "  for (volatile unsigned long n = 0;; ++n) {}\n}\n";
inline constexpr const char* kPrinter =
    "#include <stdio.h>\n#include <stdlib.h>\n"
    "int main(int argc, char **argv) { int n = atoi(argv[1]); for (int i = 0; i < n; ++i) printf(\"line %d\\n\", i);"
    " return 0; }\n";
inline constexpr const char* kWinIni =
    "#include <stdio.h>\n"
    "int main(void) { FILE *f = fopen(\"C:\\\\windows\\\\win.ini\", \"a\"); if (!f) return 2;"
    " fputs(\"[changed by a program]\\r\\n\", f); return fclose(f) == 0 ? 0 : 3; }\n";

/// The processes whose environment names the prefix (a root's `<runner>/win64` or `<runner>/win32`) or one of its
/// Wine sessions' prefixes (`<runner>/s/64-<key>/p`), each as its command line (skipped: one that has ended and
/// waits to be reaped).
inline std::vector<std::string> ProcessesOf(const std::string& prefix) {
  std::vector<std::string> found;
  const std::string nul(1, '\0');
  const std::string entry = nul + "WINEPREFIX=" + prefix + nul;
  const size_t slash = prefix.rfind('/');
  const std::string session = nul + "WINEPREFIX=" + prefix.substr(0, slash == std::string::npos ? 0 : slash) + "/s/" +
                              (prefix.size() >= 2 ? prefix.substr(prefix.size() - 2) : std::string()) + "-";
  for (const FolderEntry& process : ListFolder("/proc")) {
    if (process.name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string environment, command;
    if (!ReadFileBytes("/proc/" + process.name + "/environ", environment)) continue;
    environment.insert(0, nul);
    if (environment.find(entry) == std::string::npos && environment.find(session) == std::string::npos) continue;
    ReadFileBytes("/proc/" + process.name + "/cmdline", command);
    if (!command.empty()) found.push_back(command);
  }
  return found;
}

/// The processes of the prefix whose command line holds `name`.
inline std::vector<std::string> ProcessesNamed(const std::string& prefix, const std::string& name) {
  std::vector<std::string> named;
  for (const std::string& command : ProcessesOf(prefix)) {
    if (command.find(name) != std::string::npos) named.push_back(command);
  }
  return named;
}

}  // namespace velmaris
