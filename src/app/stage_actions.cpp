/*
 * Carries out the command-line actions of the definition, structure and code-context stages: each
 * calls into the stage code, puts status lines into `details` and the outcome into `message`, and
 * answers with an exit code. Approve, retry and override share one sequence: an optional check,
 * the board, the approval, then the status lines. The board-only actions stop after the verdict,
 * so the approval can follow elsewhere. Where that sequence or a single-step action fails, it
 * returns before `details` is filled, so a caller must look at the exit code first.
 */
#include "app/stage_actions.h"

#include <functional>

#include "app/stage_status.h"
#include "boards/board_gates.h"
#include "definition/board_routing.h"
#include "definition/code_context.h"
#include "definition/definition_stage.h"
#include "definition/expected_runs_stage.h"
#include "definition/stage_approvals.h"
#include "definition/structure_stage.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/desktop_open.h"

namespace velmaris {
namespace {

// Selects the board call that RunBoardPattern makes. BoardReviewOnly treats every value but
// ReviewOnce as the review with retries, so Override must not be passed to it.
enum class BoardStep { ReviewWithRetries, ReviewOnce, Override };

/// The board of the stage decides first (refused: exit code 5, nothing approved); then the approval decides
/// between 0 and 3. The stage's status lines are the details only when the approval succeeds.
int RunBoardPattern(const char* boardStage, BoardStep step, const std::function<bool(std::string&)>& approve,
                    const std::function<std::string()>& statusLines, std::string& details, std::string& message,
                    const std::function<bool(std::string&)>& gate = {}) {
  // The stage's own refusal comes before the board: no board is asked about a result the approval would refuse.
  if (gate && !gate(message)) return kCliPrecondition;
  // Stays false unless a case below sets it, so a value outside the enum counts as a board refusal
  // and approves nothing.
  bool passed = false;
  switch (step) {
    case BoardStep::ReviewWithRetries: passed = RunBoardReviewWithRetries(boardStage, message); break;
    case BoardStep::ReviewOnce: passed = RunBoardReviewOnce(boardStage, message); break;
    case BoardStep::Override: passed = ApproveBoardOverride(boardStage, message); break;
  }
  // The board's refusal has an exit code of its own; a refused gate and a refused approval share
  // kCliPrecondition, and only `message` tells those two apart.
  if (!passed) return kCliBoardBlocked;
  if (!approve(message)) return kCliPrecondition;
  // Read after the approval, so the lines show the project as the approval left it.
  details = statusLines();
  return kCliOk;
}

// Passes no gate, so the board call is the first step and ApproveDefinition the check that follows
// it.
int DefinitionBoard(BoardStep step, std::string& details, std::string& message) {
  return RunBoardPattern("Definition", step, [](std::string& text) { return ApproveDefinition(text); }, DefinitionStatusLines, details, message);
}

// Passes CheckStructureStanding as the gate. It runs for all three steps, the override included:
// when it refuses, no board function is called.
int StructureBoard(BoardStep step, std::string& details, std::string& message) {
  return RunBoardPattern("Structure", step, [](std::string& text) { return ApproveStructure(text); },
                         StructureStatusLines, details, message, CheckStructureStanding);
}

/// The review alone of the board stage the command line names ("definition" is the board stage "Definition").
int BoardReviewOnly(const CliActionInput& input, BoardStep step, std::string& details, std::string& message) {
  // The review and the status text below must use the same name, or the details would describe
  // another board than the one asked.
  const std::string stage = BoardStageDisplayName(input.stage);
  const bool passed = step == BoardStep::ReviewOnce ? RunBoardReviewOnce(stage, message)
                                                    : RunBoardReviewWithRetries(stage, message);
  // Filled for both verdicts, unlike in RunBoardPattern, so the caller also sees the board's
  // status after a refusal.
  details = StageBoardStatusText(stage);
  return passed ? kCliOk : kCliBoardBlocked;
}

/// Makes the folder that holds `path` and opens it for the user with the desktop's opener, never waiting for it.
/// A command-line run or a session without a display only reports the path: the last details line says which.
std::string OpenFolderOfPath(const std::string& path) {
  // Only the folder is made here; the file at `path` may still be absent when the folder opens.
  const std::string folder = ParentFolder(path);
  MakeFolderTree(folder);
  // The order of the test matters: when the program was started with arguments, && stops before
  // the opener, so a scripted run starts no desktop process. An opener that fails leads to the
  // same second text.
  if (!StartedWithArguments() && OpenWithDesktopOpener(folder)) return "Folder opened in Explorer.";
  return "Folder not opened (command-line mode or no display); edit the file at the path above.";
}

}  // namespace

// The text comes from the input file or the inline text, and ReadCliInputText settles which. The
// project is changed only after that has succeeded, so a wrong argument leaves the raw description
// as it was.
int RunDefinitionSeed(const CliActionInput& input, std::string& details, std::string& message) {
  std::string text;
  if (!ReadCliInputText(input.inputFile, input.inputText, text, message)) return kCliBadArgs;
  if (!ReplaceRawDescription(text, message)) return kCliPrecondition;
  details = DefinitionStatusLines();
  message = "Definition raw text seeded.";
  return kCliOk;
}

// A failed refinement is reported as kCliProvider whatever its cause; the reason has to be read
// from `message`.
int RunDefinitionRefine(const CliActionInput&, std::string& details, std::string& message) {
  if (!RefineDefinition(message, "")) return kCliProvider;
  details = DefinitionStatusLines();
  return kCliOk;
}

int RunDefinitionApprove(const CliActionInput&, std::string& details, std::string& message) {
  return DefinitionBoard(BoardStep::ReviewWithRetries, details, message);
}

// Differs from RunDefinitionApprove only in the review call: a passing verdict is still followed
// by the approval, so a retry can complete the stage.
int RunDefinitionBoardRetry(const CliActionInput&, std::string& details, std::string& message) {
  return DefinitionBoard(BoardStep::ReviewOnce, details, message);
}

// The override takes the place of the review, not of the approval: ApproveDefinition can still
// refuse and turn the result into kCliPrecondition.
int RunDefinitionBoardOverride(const CliActionInput&, std::string& details, std::string& message) {
  return DefinitionBoard(BoardStep::Override, details, message);
}

int RunDefinitionStatus(const CliActionInput&, std::string& details, std::string& message) {
  details = DefinitionStatusLines();
  message = "Definition status loaded.";
  return kCliOk;
}

// The board comes from `input.stage`, whereas the approve actions above and below fix its name.
int RunStageBoardReview(const CliActionInput& input, std::string& details, std::string& message) {
  return BoardReviewOnly(input, BoardStep::ReviewWithRetries, details, message);
}

int RunStageBoardReviewOnce(const CliActionInput& input, std::string& details, std::string& message) {
  return BoardReviewOnly(input, BoardStep::ReviewOnce, details, message);
}

int RunStructureGenerate(const CliActionInput&, std::string& details, std::string& message) {
  if (!GenerateStructure(message, "")) return kCliProvider;
  details = StructureStatusLines();
  return kCliOk;
}

// A failure gives kCliPrecondition here, not kCliProvider as in RunStructureGenerate, so a script
// that tests for the provider code does not see it.
int RunStructureExpectedRuns(const CliActionInput&, std::string& details, std::string& message) {
  if (!RequestExpectedRunsAlone(message)) return kCliPrecondition;
  details = StructureStatusLines();
  return kCliOk;
}

int RunStructureApprove(const CliActionInput&, std::string& details, std::string& message) {
  return StructureBoard(BoardStep::ReviewWithRetries, details, message);
}

int RunStructureBoardRetry(const CliActionInput&, std::string& details, std::string& message) {
  return StructureBoard(BoardStep::ReviewOnce, details, message);
}

int RunStructureBoardOverride(const CliActionInput&, std::string& details, std::string& message) {
  return StructureBoard(BoardStep::Override, details, message);
}

int RunStructureStatus(const CliActionInput&, std::string& details, std::string& message) {
  details = StructureStatusLines();
  message = "Structure status loaded.";
  return kCliOk;
}

int RunCodeContextApplyPreset(const CliActionInput&, std::string& details, std::string& message) {
  if (!ApplyLanguagePresets(message)) return kCliPrecondition;
  details = CodeContextStatusLines();
  return kCliOk;
}

// The refresh hands back no result to test, so the action ends with kCliOk; the "Project context"
// line of the details tells whether the file exists.
int RunCodeContextRefresh(const CliActionInput&, std::string& details, std::string& message) {
  EnsureProjectCodeContext();
  details = CodeContextStatusLines();
  message = "Code-context templates refreshed.";
  return kCliOk;
}

int RunCodeContextMarkReady(const CliActionInput&, std::string& details, std::string& message) {
  if (!MarkCodeContextReady(message)) return kCliPrecondition;
  details = CodeContextStatusLines();
  return kCliOk;
}

int RunCodeContextStatus(const CliActionInput&, std::string& details, std::string& message) {
  details = CodeContextStatusLines();
  message = "Code-context status loaded.";
  return kCliOk;
}

// Writes no notes itself: it makes the folder, tries to open it and reports the path. The exit
// code is kCliOk whether or not the folder opened; the last details line tells which.
int RunCodeContextEditNotes(const CliActionInput&, std::string& details, std::string& message) {
  const std::string language = PrimaryLanguageOrDefault();
  const std::string path = LocalLanguageNotesPath();
  const std::string opened = OpenFolderOfPath(path);
  details = JoinStatusLines({"Local language notes for the AI prompt:", path,
                             "Edit this file to add project-specific language guidance, overrides, and extra samples;",
                             "its content is composed into every coding prompt.", opened});
  message = "Local language notes path resolved for " + language + ".";
  return kCliOk;
}

// Follows the same steps as RunCodeContextEditNotes for the samples file; the language appears in
// the message alone.
int RunCodeContextEditSamples(const CliActionInput&, std::string& details, std::string& message) {
  const std::string language = PrimaryLanguageOrDefault();
  const std::string path = ReferenceSamplesPath();
  const std::string opened = OpenFolderOfPath(path);
  details = JoinStatusLines({"Language reference samples for the AI prompt:", path,
                             "Edit this file to curate the concrete code samples the AI mirrors.", opened});
  message = "Language reference samples path resolved for " + language + ".";
  return kCliOk;
}

}  // namespace velmaris
