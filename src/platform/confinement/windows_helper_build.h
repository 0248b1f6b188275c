#pragma once
// The small Windows programs velmaris builds from C sources of its own with MinGW (the session watch, the console
// launcher): each built once per compiler and source, made beside its place under a lock and renamed into it, so
// that processes building it at the same time all find one whole program.

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

struct WindowsHelperSource {
  std::string_view command;      // how the program's file name starts ("vwatch-"); a key of the source follows
  std::string_view description;  // what it is, for messages ("the session watch")
  std::string_view source;       // its C source
  std::vector<std::string> options;    // compiler options before the source ("-municode")
  std::vector<std::string> libraries;  // after it ("-ladvapi32")
};

/// The program `helper` built by the MinGW compiler `compiler` into `folder`; its path, or empty with `error`.
std::string BuildWindowsHelper(const WindowsHelperSource& helper, const std::string& compiler,
                               const std::string& folder, std::string& error);

}  // namespace velmaris
