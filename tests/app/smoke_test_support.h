#pragma once
// What the tests of the two smoke tests share: the report a result message names, the last line of a report and
// the reports of every run folder below a smoke root.

#include <string>
#include <vector>

#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"

namespace velmaris {

/// The report named after "Report: " in a smoke test's message ("" when the message names none).
inline std::string ReportOf(const std::string& message) {
  const std::string marker = "Report: ";
  const std::size_t at = message.find(marker);
  return at == std::string::npos ? "" : ReadTextFile(message.substr(at + marker.size()));
}

/// The last line of a report that is not blank.
inline std::string LastLine(const std::string& text) {
  const std::vector<std::string> lines = SplitLines(text);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!Trim(*it).empty()) return *it;
  }
  return "";
}

/// The text of the report file `name` of every run folder below `root`, in folder order.
inline std::string RunReports(const std::string& root, const std::string& name) {
  std::string text;
  for (const FolderEntry& folder : ListFolder(root)) text += ReadTextFile(JoinPath(JoinPath(root, folder.name), name));
  return text;
}

}  // namespace velmaris
