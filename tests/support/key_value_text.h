#pragma once

// Reading the plain records a run leaves (manifests, runtime and timing files) in tests and benchmarks.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace velmaris {

/// The file's bytes; empty when it cannot be read.
inline std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The value of the first `key=` line of the text (sections are not told apart); empty when there is none.
inline std::string KeyValueIn(const std::string& text, std::string_view key) {
  std::istringstream lines(text);
  const std::string opening = std::string(key) + "=";
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(opening, 0) == 0) return line.substr(opening.size());
  }
  return "";
}

}  // namespace velmaris
