/*
 * Builds the status texts that the workflow actions return as their details. The blocks read the
 * current project's record and the project files, turn each fact into a line and join the lines
 * without a trailing break, so one block can be nested in another. Nothing is cached here: a
 * caller that wants to show the effect of a change must make the change first.
 */
#include "app/stage_status.h"

#include "completion/completion_views.h"
#include "completion/completion_workspace.h"
#include "definition/structure_checks.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/program_graph.h"
#include "stubs/structural_gates.h"

namespace velmaris {
namespace {

// A blank key becomes "(none)", so the status line does not end in an empty value.
std::string TemplateText() {
  const std::string key = Trim(ProjectTemplateKey());
  return key.empty() ? "(none)" : key;
}

// Stricter than FileExists: a file that holds just blanks or line breaks gives false.
bool HasText(const std::string& path) { return HasNonBlankText(ReadTextFile(path)); }

// Every value but 0 reads as yes, so 1 and 2 give the same text.
std::string Flag(int32_t value) { return YesNoText(value != 0); }

}  // namespace

// TrimBlankEdges uses the same four characters; keep the two sets equal, or a text found blank
// here could trim to something.
bool HasNonBlankText(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") != std::string_view::npos;
}

std::string TrimBlankEdges(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return "";
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  // The + 1 is needed because both positions are inclusive: for "  ab\r\n" first is 2 and last is
  // 3, so 3 - 2 + 1 = 2 characters remain, "ab".
  return std::string(text.substr(first, last - first + 1));
}

std::string StatusLine(const std::string& label, const std::string& value) { return "- " + label + ": " + value; }

std::string JoinStatusLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

std::string ProjectStatusLines() {
  return JoinStatusLines({
      StatusLine("Project", CurrentProject().ProjectFolder.str()),
      StatusLine("Primary language", ProjectPrimaryLanguage()),
      StatusLine("Primary preset", ProjectPresetKey()),
      StatusLine("Template", TemplateText()),
      StatusLine("Root family", ActiveSourceFamily()),
  });
}

// StructureStatusLines nests this text as a single entry, which relies on its having no trailing
// line break.
std::string StructureItemCountLines() {
  return JoinStatusLines({
      StatusLine("Features items", std::to_string(CountContentLines(FeatureListPath()))),
      StatusLine("Flow items", std::to_string(CountContentLines(ProcessFlowPath()))),
      StatusLine("Subsystems items", std::to_string(CountContentLines(SubsystemsListPath()))),
      StatusLine("Commands items", std::to_string(CountContentLines(CommandsListPath()))),
      StatusLine("Languages items", std::to_string(CountContentLines(LanguagesListPath()))),
  });
}

std::string DefinitionStatusLines() {
  return JoinStatusLines({
      StatusLine("Raw", UserDescriptionPath()),
      StatusLine("Raw non-empty", YesNoText(HasText(UserDescriptionPath()))),
      StatusLine("Refined non-empty", YesNoText(HasText(RefinedDescriptionPath()))),
      StatusLine("Approved non-empty", YesNoText(HasText(ApprovedDescriptionPath()))),
      StatusLine("DescriptionApproved", Flag(CurrentProject().DescriptionApproved)),
  });
}

// The five file lines test existence alone; the item counts below them show whether the files hold
// anything.
std::string StructureStatusLines() {
  return JoinStatusLines({
      StatusLine("Features", YesNoText(FileExists(FeatureListPath()))),
      StatusLine("Flow", YesNoText(FileExists(ProcessFlowPath()))),
      StatusLine("Subsystems", YesNoText(FileExists(SubsystemsListPath()))),
      StatusLine("Commands", YesNoText(FileExists(CommandsListPath()))),
      StatusLine("Languages", YesNoText(FileExists(LanguagesListPath()))),
      StatusLine("StructureApproved", Flag(CurrentProject().StructureApproved)),
      StructureItemCountLines(),
      StatusLine("Primary language", ProjectPrimaryLanguage()),
      StatusLine("Primary preset", ProjectPresetKey()),
      StatusLine("Template", TemplateText()),
  });
}

std::string CodeContextStatusLines() {
  return JoinStatusLines({
      StatusLine("Project context", YesNoText(FileExists(ProjectCodeContextPath()))),
      StatusLine("CodeContextReady", Flag(CurrentProject().CodeContextReady)),
      StatusLine("Primary language", ProjectPrimaryLanguage()),
      StatusLine("Resolved preset", ProjectPresetKey()),
      StatusLine("Template", TemplateText()),
  });
}

std::string StubApprovalStatusLines() {
  return JoinStatusLines({
      ProgramGraphStatusText(),
      RoundStatusSummary(),
      StatusLine("StubStructureApproved", Flag(CurrentProject().StubStructureApproved)),
      StatusLine("StubForceApproved", Flag(CurrentProject().StubForceApproved)),
  });
}

std::string TodoStatusLines(bool readOnly) {
  // Built before the list below, so the runtime status and the latest attempt are read after the
  // preview has brought the workspace up to date.
  const std::string preview = readOnly ? ReadOnlySchedulerPreviewText() : SchedulerPreviewText();
  return JoinStatusLines({CompletionRuntimeStatusText(), "", preview, "", LatestAttemptSummary()});
}

}  // namespace velmaris
