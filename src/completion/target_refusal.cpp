#include "completion/target_refusal.h"

#include <utility>
#include <vector>

#include "completion/completion_workspace.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "lib/containers/numeric_text.h"
#include "stubs/failure_reports.h"
#include "stubs/output_markers.h"

namespace velmaris {
namespace {

constexpr std::string_view kSection = "TargetRefusal";

/// One line of the record: line breaks in a reason become blanks.
std::string OneLine(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return Trim(line);
}

}  // namespace

std::string TargetRefusalPath() {
  const std::string folder = CompletionFolder();
  return folder.empty() ? std::string() : JoinPath(folder, "35_12_Target_Refusal.cfg");
}

bool RecordTargetRefusal(std::string_view target, std::string_view reason, std::string_view outputFile,
                         bool timedOut) {
  const std::string path = TargetRefusalPath();
  if (path.empty()) return false;
  const std::pair<std::string_view, std::string> lines[] = {
      {"Sequence", std::to_string(ReadTargetRefusal().sequence + 1)},
      {"Target", OneLine(target)},
      {"Reason", OneLine(reason)},
      {"Output", OneLine(outputFile)},
      {"TimedOut", timedOut ? "Yes" : "No"},
  };
  std::string text = "[";
  text.append(kSection).append("]\r\n");
  for (const auto& [key, value] : lines) text.append(key).append("=").append(value).append("\r\n");
  return MakeFolderTree(ParentFolder(path)) && WriteTextFileAtomic(path, text);
}

TargetRefusal ReadTargetRefusal() {
  TargetRefusal refusal;
  const std::string path = TargetRefusalPath();
  if (path.empty() || !FileExists(path)) return refusal;
  refusal.sequence = static_cast<int>(NumberValue(IniRead(path, kSection, "Sequence", "0")));
  refusal.target = IniRead(path, kSection, "Target", "");
  refusal.reason = IniRead(path, kSection, "Reason", "");
  refusal.outputFile = IniRead(path, kSection, "Output", "");
  refusal.timedOut = UpperTrim(IniRead(path, kSection, "TimedOut", "No")) == "YES";
  return refusal;
}

std::string FailingLineText(std::string_view output) {
  const std::string failed = FailureReportLine(output);
  if (!failed.empty()) return " First failing line: \"" + failed + "\".";
  const std::vector<std::string> lines = SplitLines(output);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (!Trim(*line).empty()) return " Last line: \"" + Trim(*line) + "\".";
  }
  return " It printed nothing.";
}

std::string TargetRefusalText(const TargetRefusal& refusal) {
  std::string text = refusal.target + " was refused: " + refusal.reason;
  if (refusal.timedOut) text += " The program did not end within its time limit.";
  if (!refusal.outputFile.empty()) text += " Output: " + refusal.outputFile;
  return text;
}

}  // namespace velmaris
