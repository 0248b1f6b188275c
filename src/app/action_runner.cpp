/*
 * Turns a "stage:action" pair into a call of one handler from the table kActions. CliRunAction
 * finds the row, packs the options into a CliActionInput, refuses when the stub registry check
 * fails, and calls the handler through RunActionGuarded, which turns exceptions into a failure
 * code. Results come back as an exit code plus details and message, both written by reference. The
 * same table answers whether a key exists and which actions a stage has, so a new row takes effect
 * in all three places. ReadCliInputText is the input reader shared with other callers.
 */
#include "app/action_runner.h"

#include <exception>
#include <string_view>

#include "app/action_input.h"
#include "app/cli_vocabulary.h"
#include "app/completion_actions.h"
#include "app/config_fixture.h"
#include "app/improvement_suggestion.h"
#include "app/project_actions.h"
#include "app/stage_actions.h"
#include "app/stage_status.h"
#include "app/stub_actions.h"
#include "stubs/stub_registry.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

using ActionHandler = int (*)(const CliActionInput&, std::string&, std::string&);

// The key must be written in lower case: CliRunAction lower-cases what the user typed and
// FindAction compares exactly, so a row with a capital letter would never be found.
struct ActionRow {
  std::string_view key;
  ActionHandler handler;
};

// Adapts a function that takes the two input texts separately to the signature the table needs.
int RunConfigFixture(const CliActionInput& input, std::string& details, std::string& message) {
  return CliConfigFixtureRoundTrip(input.inputFile, input.inputText, details, message);
}

// The called function takes message before details, the reverse of a handler, so the order here is
// deliberate. Its false result becomes kCliProvider.
int RunSuggestImprovement(const CliActionInput&, std::string& details, std::string& message) {
  return SuggestNextImprovement(CurrentCliRun().RunId, message, details) ? kCliOk : kCliProvider;
}

// In dispatch order: the first row whose key equals the lower-cased "stage:action" runs.
constexpr ActionRow kActions[] = {
    {"config:fixture-roundtrip", RunConfigFixture},
    {"requirements:generate", RunRequirementsGenerate},
    {"requirements:validate", RunRequirementsValidate},
    {"requirements:reports", RunRequirementsReports},
    {"requirements:selftest", RunRequirementsSelfTest},
    {"provider:queue-smoke", RunProviderQueueSmoke},
    {"provider:model-test", RunProviderModelTest},
    {"provider:suggest-improvement", RunSuggestImprovement},
    {"provider:refine-prompt", RunProviderRefinePrompt},
    {"task:apply-board-defaults", RunTaskApplyBoardDefaults},
    {"project:create", RunProjectCreate},
    {"project:status", RunProjectStatus},
    {"definition:seed", RunDefinitionSeed},
    {"definition:refine", RunDefinitionRefine},
    {"definition:approve", RunDefinitionApprove},
    {"definition:board-retry", RunDefinitionBoardRetry},
    {"definition:board-review", RunStageBoardReview},
    {"definition:board-review-once", RunStageBoardReviewOnce},
    {"definition:board-override", RunDefinitionBoardOverride},
    {"definition:status", RunDefinitionStatus},
    {"structure:generate", RunStructureGenerate},
    {"structure:approve", RunStructureApprove},
    {"structure:board-retry", RunStructureBoardRetry},
    {"structure:board-review", RunStageBoardReview},
    {"structure:board-review-once", RunStageBoardReviewOnce},
    {"structure:board-override", RunStructureBoardOverride},
    {"structure:status", RunStructureStatus},
    {"structure:expected-runs", RunStructureExpectedRuns},
    {"codecontext:apply-preset", RunCodeContextApplyPreset},
    {"codecontext:refresh", RunCodeContextRefresh},
    {"codecontext:mark-ready", RunCodeContextMarkReady},
    {"codecontext:status", RunCodeContextStatus},
    {"codecontext:edit-notes", RunCodeContextEditNotes},
    {"codecontext:edit-samples", RunCodeContextEditSamples},
    // Program graph and stub actions.
    {"graph:init", RunGraphInit},
    {"graph:verify-level", RunGraphVerifyLevel},
    {"graph:freeze", RunGraphFreeze},
    {"graph:status", RunGraphStatus},
    {"stubs:create", RunStubsCreate},
    {"stubs:run-round", RunStubsRunRound},
    {"stubs:run-all", RunStubsRunAll},
    {"stubs:force-round", RunStubsForceRound},
    {"stubs:force-one", RunStubsForceOne},
    {"stubs:force-all", RunStubsForceAll},
    {"stubs:approve", RunStubsApprove},
    {"stubs:force-approve", RunStubsForceApprove},
    {"stubs:render-source", RunStubsRenderSource},
    {"stubs:reopen-hollow", RunStubsReopenHollow},
    {"stubs:board-retry", RunStubsBoardRetry},
    {"stubs:board-review", RunStageBoardReview},
    {"stubs:board-review-once", RunStageBoardReviewOnce},
    {"stubs:board-override", RunStubsBoardOverride},
    {"stubs:status", RunStubsStatus},
    {"ui-test:stubs:all", RunUiTestStubsAll},
    // Completion, readiness, consolidation and cleanup actions.
    {"todos:prepare", RunTodosPrepare},
    {"todos:implement", RunTodosImplement},
    {"todos:approve", RunTodosApprove},
    {"todos:mark-complete", RunTodosMarkComplete},
    {"todos:board-retry", RunTodosBoardRetry},
    {"todos:board-review", RunStageBoardReview},
    {"todos:board-review-once", RunStageBoardReviewOnce},
    {"todos:board-override", RunTodosBoardOverride},
    {"todos:status", RunTodosStatus},
    {"readiness:check", RunReadinessCheck},
    {"readiness:finalize", RunReadinessFinalize},
    {"consolidation:analyze", RunConsolidationAnalyze},
    {"cleanup:run-one", RunCleanupRunOne},
    {"cleanup:run-all", RunCleanupRunAllQueued},
};

// Returns a pointer into the constant table, valid for the whole program, or null when no key is
// equal.
const ActionRow* FindAction(const std::string& key) {
  for (const ActionRow& row : kActions) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

// CliRunAction recognises a missing board by this exact start of a handler's message; a handler
// that words it differently gets no hint.
constexpr std::string_view kNoBoardSelected = "No board selected";

/// What routes boards to a project that has none: the GUI way first (the stage window's Board list), then the
/// command with the task key a new project gets and the keys there are.
std::string NoBoardHint() {
  return "In the GUI: open the stage's window from the dashboard (Definition, Structure, Stub System or Todo / "
         "Interfaces), choose a board in its Board list, then press Approve there or START again. Or route a "
         "task's review boards to the project: velmaris --run task:apply-board-defaults --project-folder \"" +
         CurrentProject().ProjectFolder.str() + "\" --input-text " + std::string(kNewProjectTaskKey) +
         " (the task key, one of " + TaskKeysText() + ": the tasks of Choose Your Task).";
}

}  // namespace

// Does not change the case, so the caller has to pass the key in lower case already.
bool CliActionKnown(std::string_view key) { return FindAction(std::string(key)) != nullptr; }

// Treats an action as writing unless it is known not to: "graph:status" gives false, while an
// unknown key gives true. A new read-only action with another ending counts as writing until it is
// named here.
bool CliActionWritesProject(std::string_view key) {
  constexpr std::string_view kStatus = ":status";
  // The size has to be greater, not equal, so ":status" without a stage in front is not taken for
  // a status action.
  const bool status = key.size() > kStatus.size() && key.substr(key.size() - kStatus.size()) == kStatus;
  return !status && key != "provider:suggest-improvement";
}

std::string CliStageActionsText(std::string_view stage) {
  const std::string prefix = LowerText(NormalizeCliStage(stage)) + ":";
  // An empty stage leaves only ":", which names no stage, so the list is empty.
  if (prefix.size() < 2) return {};
  std::string text;
  for (const ActionRow& row : kActions) {
    // Only the start of the key is compared, colon included: "graph:" gives "init, verify-level,
    // freeze, status", and "stubs:" does not pick up "ui-test:stubs:all".
    if (row.key.substr(0, prefix.size()) != prefix) continue;
    if (!text.empty()) text += ", ";
    text += row.key.substr(prefix.size());
  }
  return text;
}

bool ReadCliInputText(const std::string& inputFile, const std::string& inputText, std::string& text,
                      std::string& message) {
  const bool hasFile = !Trim(inputFile).empty();
  const bool hasText = !Trim(inputText).empty();
  // Equal flags mean both were given or neither was, and both cases are refused. An option of
  // blanks only counts as not given.
  if (hasFile == hasText) {
    message = "Provide exactly one of --input-file or --input-text.";
    return false;
  }
  if (hasText) {
    text = inputText;
  } else {
    if (!FileExists(inputFile)) {
      message = "Input file does not exist.";
      return false;
    }
    text = ReadTextFile(inputFile);
  }
  // A blank file is refused here. The output text has been filled by then, so a caller must go by
  // the result and not by whether the text changed.
  if (!HasNonBlankText(text)) {
    message = "Input text is empty.";
    return false;
  }
  return true;
}

int CliRunAction(const std::string& stage, const std::string& action, const std::string& test_project,
                 const std::string& primary_language, const std::string& preset, const std::string& template_key,
                 const std::string& input_file, const std::string& input_text, const std::string& stub_id,
                 std::string& details, std::string& message) {
  const std::string key = LowerText(stage + ":" + action);
  const ActionRow* row = FindAction(key);
  if (row == nullptr) {
    // Shows the stage and action as they were typed, not the lower-cased key.
    message = "Unknown CLI action: " + stage + ":" + action;
    return kCliBadArgs;
  }
  // The values are matched to the fields by position, and all nine are strings. A changed order
  // here or in CliActionInput would still compile and hand the handlers the wrong options.
  const CliActionInput input{stage,        action,     test_project, primary_language, preset,
                             template_key, input_file, input_text,   stub_id};
  // A damaged registry is never read as if whole: every rewrite would keep only the rows that survived.
  if (!CheckStubRegistryFile(message)) return kCliPrecondition;
  const int code = detail::RunActionGuarded(key, [&] { return row->handler(input, details, message); }, message);
  // Both conditions are needed, since a board can also block for reasons that choosing one would
  // not cure.
  if (code == kCliBoardBlocked && message.starts_with(kNoBoardSelected)) {
    // Closes the sentence only if it is still open: "No board selected" gets ". " before the hint,
    // a message that ends with a full stop gets just a blank.
    message += (message.ends_with('.') ? " " : ". ") + NoBoardHint();
  }
  return code;
}

int detail::RunActionGuarded(const std::string& key, const std::function<int()>& handler, std::string& message) {
  // No handler raises to the caller: a failure thrown inside an engine becomes a precondition failure with its
  // text, so the caller still writes the step report and the manifest.
  try {
    // A handler that returns normally keeps its own code and message untouched, failure codes
    // included.
    return handler();
  } catch (const std::exception& error) {
    // The exception's text replaces whatever the handler had written to the message so far.
    message = TrimBlankEdges(error.what());
  } catch (...) {
    // Such an exception carries no text. A half-written message is cleared, so that it is not
    // taken for the reason and the general sentence below is used.
    message.clear();
  }
  // Also covers an exception whose own text is blank, so a raised error always leaves a message.
  if (message.empty()) message = "Action " + key + " failed with an unexpected error.";
  AppendLogLine(AppLogPath(), "CLI action raised an error | " + key + " | " + message);
  return kCliPrecondition;
}

}  // namespace velmaris
