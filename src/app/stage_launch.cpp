/*
 * Brings the open project to the state a workflow stage needs, then opens the stage's window or
 * report. The preparations form a chain in which each first calls the one before it: test project,
 * definition, structure, code context, stubs, completion. They share the current project's record,
 * whose flags they set and save, and the project files, which they seed where blank. A false
 * return stops the chain with the reason in `message`. The launch prepares nothing itself, so
 * CliPrepareStage has to run before CliLaunchStage.
 */
#include "app/stage_launch.h"

#include <string_view>

#include "app/cli_vocabulary.h"
#include "app/gui_entry.h"
#include "app/milestones.h"
#include "completion/completion_prepare.h"
#include "completion/completion_workspace.h"
#include "definition/code_context.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/new_project.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/desktop_open.h"
#include "stubs/initial_stub_batch.h"

namespace velmaris {
namespace {

constexpr const char* kCrLf = "\r\n";

void LogApp(const std::string& line) { AppendLogLine(AppLogPath(), line); }
/// The line goes to the application log and to the open project's completion log.
void LogBoth(const std::string& line) {
  LogApp(line);
  AppendLogLine(CompletionLogPath(), line);
}

// SaveProjectState answers with a bool alone; without the text set here the preparations would
// stop without a reason.
bool SaveStateOrSay(std::string& message) {
  if (SaveProjectState()) return true;
  message = "Could not save the project state.";
  return false;
}

std::string ProjectNameText() { return CurrentProject().ProjectName; }

// Adds the completion stage on top of the stubs: the workspace, then the gate, then the package.
// The first two are required, while a package that cannot be prepared does not stop the stage.
bool PrepareCliTodos(const std::string& test_project, std::string& message) {
  LogApp("CLI todos requested.");
  if (!PrepareCliStubs(test_project, message)) return false;
  if (!EnsureCompletionWorkspace(message)) {
    LogBoth("CLI todos preparation failed | " + message);
    return false;
  }
  // A denied gate stops here, so no package is prepared for a project the completion stage
  // refuses.
  if (!CheckCompletionStageGate(message)) {
    LogBoth("CLI todos gate denied | " + message);
    return false;
  }
  std::string prepared;
  // The result goes to a text of its own, so a failed preparation with nothing to say leaves
  // `message` as the earlier steps wrote it, for instance "Stub prerequisites prepared." from
  // PrepareCliStubs.
  if (PrepareCompletion(prepared, "")) {
    message = prepared;
  } else if (!Trim(prepared).empty()) {
    // The dialog still opens: the user can prepare from there.
    message = prepared;
    LogBoth("CLI todos package not prepared | " + prepared);
  }
  LogBoth("CLI todos gate allowed.");
  if (Trim(message).empty()) message = "Completion-stage prerequisites prepared.";
  return true;
}

/// The report a stage shows with the desktop opener, or an empty text for a dialog stage or one with nothing.
std::string StageReportPath(std::string_view key) {
  // A further report stage needs its key here and in CliPrepareStage; without an entry here the
  // launch opens nothing and still answers kCliOk.
  if (key == "READINESS") return ProjectPath("37_Readiness/37_00_Readiness_Report.md");
  if (key == "CONSOLIDATION") return ProjectPath("36_Consolidation/36_00_Mini_Function_Candidates.md");
  return "";
}

// Compares with canonical upper-case keys, so callers must pass the result of CanonicalStageKey;
// "stubs" in lower case would not match. READINESS, CONSOLIDATION, GRAPH and DASHBOARD are not
// listed and go on to the report lookup.
bool IsDialogStage(std::string_view key) {
  for (std::string_view dialog :
       {"SETTINGS", "PROJECT", "DEFINITION", "STRUCTURE", "CODECONTEXT", "STUBS", "TODOS", "LOGS"}) {
    if (key == dialog) return true;
  }
  return false;
}

/// The canonical stage key; a word the vocabulary does not know stays as given, upper-cased.
std::string CanonicalStageKey(const std::string& word) {
  // Keeping an unknown word instead of an empty text lets CliPrepareStage name it: "bogus" gives
  // "Unknown CLI stage: BOGUS".
  const std::string key = NormalizeCliStage(word);
  return key.empty() ? UpperTrim(word) : key;
}

}  // namespace

// Makes a preparation repeatable, since a second run finds text and writes nothing. An empty
// `text` leaves just CR LF in the file, which still counts as blank the next time.
void SeedFileIfEmpty(const std::string& path, const std::string& text) {
  if (!Trim(ReadTextFile(path)).empty()) return;
  WriteTextFile(path, text + kCrLf);
}

bool EnsureCliTestProject(const std::string& test_project, std::string& message) {
  // An open project is used as it is, and `test_project` is then ignored.
  if (!Trim(CurrentProject().ProjectFolder.str()).empty()) return true;
  const std::string name = Trim(test_project).empty() ? std::string("CLI_TestProject") : test_project;
  return CreateNewProject(name, message, {}, "", "", "");
}

bool PrepareCliDefinition(const std::string& test_project, std::string& message) {
  if (!EnsureCliTestProject(test_project, message)) return false;
  // Read after the project is ensured, because that call may have created the project whose name
  // is used.
  const std::string name = ProjectNameText();
  SeedFileIfEmpty(UserDescriptionPath(), "CLI test description for " + name + ".");
  SeedFileIfEmpty(RefinedDescriptionPath(), "Refined CLI test description for " + name + ".");
  // Copies the refined text, so it must follow the seeding of the refined file; in reverse order
  // the approved file could be seeded with an empty text.
  SeedFileIfEmpty(ApprovedDescriptionPath(), ReadTextFile(RefinedDescriptionPath()));
  // Set directly, without a board review, whether the files were seeded just now or already held
  // text.
  CurrentProject().DescriptionApproved = 1;
  if (!SaveStateOrSay(message)) return false;
  message = "Definition prerequisites prepared.";
  return true;
}

bool PrepareCliStructure(const std::string& test_project, std::string& message) {
  if (!PrepareCliDefinition(test_project, message)) return false;
  SeedFileIfEmpty(FeatureListPath(), "- Core workflow");
  // The line end between the items is written here; the one after the last item comes from
  // SeedFileIfEmpty.
  SeedFileIfEmpty(ProcessFlowPath(), std::string("- Define project") + kCrLf + "- Refine structure");
  SeedFileIfEmpty(SubsystemsListPath(), std::string("- UI") + kCrLf + "- AI Orchestration");
  SeedFileIfEmpty(CommandsListPath(), std::string("- Analyze") + kCrLf + "- Generate");
  SeedFileIfEmpty(LanguagesListPath(), "PowerBASIC");
  CurrentProject().StructureApproved = 1;
  EnsureProjectCodeContext();
  if (!SaveStateOrSay(message)) return false;
  message = "Structure prerequisites prepared.";
  return true;
}

bool PrepareCliCodeContext(const std::string& test_project, std::string& message) {
  if (!PrepareCliStructure(test_project, message)) return false;
  EnsureProjectCodeContext();
  CurrentProject().CodeContextReady = 1;
  if (!SaveStateOrSay(message)) return false;
  message = "Code-context prerequisites prepared.";
  return true;
}

bool PrepareCliStubs(const std::string& test_project, std::string& message) {
  if (!PrepareCliCodeContext(test_project, message)) return false;
  // Stub artefacts that are ready are kept, so preparing the stage twice does not create the batch
  // again.
  if (!CliStubArtifactsReady() && !CreateInitialStubBatch(message)) return false;
  message = "Stub prerequisites prepared.";
  return true;
}

bool CliPrepareStage(const std::string& stage_key, const std::string& test_project, std::string& message) {
  const std::string key = CanonicalStageKey(stage_key);
  // These need no open project; `message` stays untouched.
  if (key == "SETTINGS" || key == "PROJECT" || key == "LOGS" || key == "DASHBOARD") return true;
  if (key == "DEFINITION" || key == "READINESS" || key == "CONSOLIDATION") {
    return EnsureCliTestProject(test_project, message);
  }
  if (key == "STRUCTURE") return PrepareCliDefinition(test_project, message);
  if (key == "CODECONTEXT") return PrepareCliStructure(test_project, message);
  if (key == "GRAPH") return PrepareCliCodeContext(test_project, message);
  if (key == "STUBS") return PrepareCliStubs(test_project, message);
  if (key == "TODOS") return PrepareCliTodos(test_project, message);
  message = "Unknown CLI stage: " + key;
  return false;
}

int CliLaunchStage(const std::string& stage_key) {
  const std::string key = CanonicalStageKey(stage_key);
  if (IsDialogStage(key)) {
    if (RunStageDialog(key)) return kCliOk;
    // Without a display (or a dialog in this build) the toolkit is never started.
    LogApp("CLI stage launch needs the desktop dialog: " + key);
    return kCliPrecondition;
  }
  const std::string report = StageReportPath(key);
  // A stage without a report and a report not yet written end alike: kCliOk and no log line.
  if (report.empty() || !FileExists(report)) return kCliOk;
  // The display is tested first, so the opener is not started without one. When nothing could be
  // opened, the path goes to the log and the exit code stays kCliOk.
  if (!DesktopDisplayAvailable() || !OpenWithDesktopOpener(report)) LogApp("CLI stage report: " + report);
  return kCliOk;
}

}  // namespace velmaris
