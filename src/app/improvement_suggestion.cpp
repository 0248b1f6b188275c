/*
 * Builds a prompt that describes a project, sends it to the provider chosen for "Definition" and
 * stores the answer as a suggestion file. SuggestNextImprovement drives the run: it settles the
 * run folder, has BuildImprovementSuggestionPrompt make the text, then writes the prompt, calls
 * the provider and writes the result. The prompt takes one of two shapes, depending on whether
 * LoadProjectState accepts the folder. Loading goes through the shared current project, which the
 * later steps read again, so the prompt has to be built before they run.
 */
#include "app/improvement_suggestion.h"

#include <vector>

#include "app/stage_status.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/command_line.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace {

constexpr const char* kCrLf = "\r\n";
// Counted in bytes of the sample file, before the truncation note is added.
constexpr std::size_t kSampleLimit = 3000;

/// A flag as the number 1 or 0 after a sign blank.
std::string SignedFlag(int32_t flag) { return flag != 0 ? " 1" : " 0"; }

// Ends with an empty line, so blocks can be joined without separators: title "Features" and text
// "A" give "=== Features ===", "A" and a blank line.
std::string Block(const std::string& title, const std::string& text) {
  return "=== " + title + " ===" + kCrLf + text + kCrLf + kCrLf;
}

// Reads the shared current project, so the caller must have loaded it. Artefacts are included only
// once their approval flag is set, which keeps drafts out of the prompt.
std::string ProjectPart(const std::string& workspace) {
  const ProjectStateRecord& project = CurrentProject();
  std::string text = "Project: " + project.ProjectName.str() + kCrLf + kCrLf;
  text += std::string("=== Current Project Status ===") + kCrLf;
  // The label ends in a blank and SignedFlag adds its own, so a set flag reads
  // "DescriptionApproved:  1" with two blanks.
  text += "DescriptionApproved: " + SignedFlag(project.DescriptionApproved) + kCrLf;
  text += "StructureApproved: " + SignedFlag(project.StructureApproved) + kCrLf;
  text += "CodeContextReady: " + SignedFlag(project.CodeContextReady) + kCrLf;
  text += "StubStructureApproved: " + SignedFlag(project.StubStructureApproved) + kCrLf;
  text += kCrLf;
  if (project.DescriptionApproved != 0) {
    const std::string approved = ReadTextFile(JoinPath(workspace, "10_Definition/12_Approved_Description.txt"));
    if (HasNonBlankText(approved)) text += Block("Approved Definition", approved);
  }
  if (project.StructureApproved != 0) {
    const std::string features = ReadTextFile(JoinPath(workspace, "20_Structure/20_Feature_List.txt"));
    if (!features.empty()) text += Block("Features", features);
    const std::string subsystems = ReadTextFile(JoinPath(workspace, "20_Structure/22_Subsystems.txt"));
    if (!subsystems.empty()) text += Block("Subsystems", subsystems);
  }
  return text;
}

// The extension must be given in lower case with its dot. "MAIN.BAS" matches ".bas", "x.cpp" does
// not match ".c", and a file named just ".c" fails because the name must be longer than the
// extension.
bool HasExtension(const std::string& name, const std::string& extension) {
  const std::string lower = LowerText(name);
  return lower.size() > extension.size() && lower.compare(lower.size() - extension.size(), extension.size(),
                                                          extension) == 0;
}

// Looks at the folder's own entries without descending. Files are grouped by extension in the
// order of the loop, and within a group they keep the order of the listing.
std::string PlainFolderPart(const std::string& folder) {
  std::vector<std::string> files;
  const std::vector<FolderEntry> entries = ListFolder(folder);
  for (const char* extension : {".bas", ".inc", ".c", ".h"}) {
    for (const FolderEntry& entry : entries) {
      if (entry.kind == PathKind::File && HasExtension(entry.name, extension)) files.push_back(entry.name);
    }
  }
  std::string list;
  for (const std::string& name : files) list += name + kCrLf;
  if (list.empty()) list = "(no source files found in project root)";
  std::string text = std::string("=== Project Files ===") + kCrLf + "Source files:" + kCrLf + list + kCrLf;
  std::string sample;
  // The first .bas file wins and an .inc file is taken only when there is none: with "a.inc" and
  // "z.bas" the sample is "z.bas". A folder with only .c and .h files gets a list but no sample.
  for (const char* extension : {".bas", ".inc"}) {
    for (const std::string& name : files) {
      if (sample.empty() && HasExtension(name, extension)) sample = name;
    }
  }
  if (!sample.empty()) {
    std::string body = ReadTextFile(JoinPath(folder, sample));
    // A file of 3500 bytes is cut to its first 3000 and marked, while one of exactly 3000 bytes
    // goes in whole.
    if (body.size() > kSampleLimit) body = body.substr(0, kSampleLimit) + kCrLf + "... (truncated)";
    text += Block("Sample: " + sample, body);
  }
  return text;
}

}  // namespace

std::string BuildImprovementSuggestionPrompt(std::string_view folderArgument, std::string& message) {
  std::string folder = Trim(folderArgument);
  if (folder.empty()) folder = Trim(CurrentSettings().ActiveProjectFolder.str());
  if (folder.empty()) {
    message = "No project folder found.";
    return "";
  }
  std::string text = "Project folder: " + folder + kCrLf + kCrLf;
  // A successful load makes this folder's project the current one, which is what ProjectPart then
  // reads.
  if (LoadProjectState(folder)) {
    text += ProjectPart(CurrentProject().ProjectFolder.str());
  } else {
    text += PlainFolderPart(folder);
  }
  text += std::string("=== Task ===") + kCrLf + "Suggest the single most useful next improvement or feature." + kCrLf +
          "Be specific, actionable, and short. Return only the suggestion text." + kCrLf;
  message = "Improvement prompt prepared.";
  return text;
}

bool SuggestNextImprovement(std::string_view runIdArgument, std::string& message, std::string& details) {
  std::string runId = Trim(runIdArgument);
  if (runId.empty()) runId = NewRunId();
  const std::string folder = RunFolderPath(runId);
  MakeFolderTree(folder);
  const std::string prompt = BuildImprovementSuggestionPrompt(CurrentProject().ProjectFolder.str(), message);
  // The builder has already put the reason into message.
  if (Trim(prompt).empty()) return false;
  // Written before the provider is checked, so the prompt stays in the run folder even when no
  // provider is configured or the call fails.
  if (!WriteTextFile(JoinPath(folder, "suggestion_prompt.txt"), prompt)) {
    message = "Could not write suggestion_prompt.txt.";
    return false;
  }
  std::string error;
  const int index = CheckStageProvider("Definition", error);
  // Provider numbers start at 1; anything lower means that none can be used, and the index must
  // not reach Provider().
  if (index < 1) {
    message = "No AI provider configured.";
    return false;
  }
  const ProviderSettings& provider = Provider(index);
  // One time stamp serves as both start and end, because this report is written before the
  // provider is asked and records the request, not its outcome.
  const std::string now = TimeStampText();
  WriteStepReport(runId, "provider", "suggest-improvement", CommandLineText(), CurrentProject().ProjectFolder.str(),
                  now, now, "- Provider: " + AnsweringProviderName(index), "Asking provider for suggestion.", 0);
  std::string answer;
  const int code = RunProviderPrompt(index, provider.WorkingDir.str(), prompt, answer, error);
  // A failure code alone does not reject the run: if text came back with it, that text is used.
  // Only a non-zero code with a blank answer writes the error file and fails.
  if (code != 0 && !HasNonBlankText(answer)) {
    WriteRedactedResultFile(JoinPath(folder, "suggestion_error.txt"), error);
    message = "AI suggestion failed: " + error;
    return false;
  }
  // Reached with a blank answer only when the code was 0; the fixed sentence keeps suggestion.txt
  // from being blank.
  if (!HasNonBlankText(answer)) answer = "Describe the next improvement manually.";
  const std::string suggestionPath = JoinPath(folder, "suggestion.txt");
  if (!WriteTextFile(suggestionPath, TrimBlankEdges(answer) + kCrLf)) {
    message = "Could not write suggestion.txt.";
    return false;
  }
  details = "- SuggestionFile: " + suggestionPath;
  message = "Improvement suggestion ready.";
  return true;
}

}  // namespace velmaris
