/*
 * Carries out command-line actions as thin handlers over the ledger, provider, board and project
 * modules. Handlers that take words check them first, then call the module that does the work and
 * return a kCli exit code, with `details` and `message` filled for the caller. They share the open
 * project and the current CLI run, so what a create or routing step changes is what a later status
 * read shows. Project creation settles language, preset and template together before it makes
 * anything.
 */
#include "app/project_actions.h"

#include "app/cli_vocabulary.h"
#include "app/stage_status.h"
#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/pe32_template.h"
#include "definition/target_acceptance.h"
#include "foundation/cli_run_records.h"
#include "foundation/new_project.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/model_tests.h"
#include "providers/provider_dispatch.h"
#include "providers/provider_queue.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/requirement_reports.h"

namespace velmaris {
namespace {

std::string CoverageReport() { return ReadTextFile(RequirementCoverageReportPath()); }

/// Validates the canonical ledger and regenerates its reports; the coverage report is the details.
int ValidateAndReport(std::string& details, std::string& message) {
  // The ledger is checked before the reports are rewritten, so an invalid ledger ends here with
  // the validator's message and `details` untouched.
  if (!ValidateAcceptanceLedger(message)) return kCliPrecondition;
  if (!WriteRequirementReports()) {
    message = "Could not write the requirement reports.";
    return kCliPrecondition;
  }
  details = CoverageReport();
  return kCliOk;
}

}  // namespace

int CliCreateTestProject(const std::string& name, const std::string& primaryLanguage, const std::string& preset,
                         const std::string& templateKey, std::string& details, std::string& message) {
  const std::string normalizedTemplate = NormalizeTemplateKey(templateKey);
  std::string language = CanonicalLanguageName(primaryLanguage);
  std::string presetKey = NormalizePresetKey(preset);
  // Tells blank words from unknown ones. A word that is not known normalizes to an empty string,
  // so a non-blank input with an empty result is an error, while a blank input goes on to the
  // defaults below.
  if (!Trim(primaryLanguage).empty() && language.empty()) {
    message = "Unknown primary language: " + primaryLanguage;
    return kCliBadArgs;
  }
  if (!Trim(preset).empty() && presetKey.empty()) {
    message = "Unknown preset key: " + preset;
    return kCliBadArgs;
  }
  if (!Trim(templateKey).empty() && normalizedTemplate.empty()) {
    message = "Unknown template key: " + templateKey;
    return kCliBadArgs;
  }
  // Fills the gaps in a fixed order: a given language stands, then the preset's display name, then
  // the template's language, then PowerBASIC. The preset follows from the language chosen. With
  // only a template given, its language is looked up first, then the preset of that language, and
  // the template's own preset only when that lookup is empty.
  if (language.empty() && !presetKey.empty()) language = PresetDisplayName(presetKey);
  if (language.empty() && !normalizedTemplate.empty()) language = TemplateRequiredLanguage(normalizedTemplate);
  if (language.empty()) language = "PowerBASIC";
  if (presetKey.empty()) presetKey = PresetKeyOfLanguage(language);
  if (presetKey.empty() && !normalizedTemplate.empty()) presetKey = TemplateRequiredPreset(normalizedTemplate);
  if (presetKey.empty()) presetKey = "POWERBASIC";
  // Runs after the defaults, so given and derived values are checked alike and a combination the
  // template does not allow is refused before any project is created.
  if (!CheckTemplateLanguage(language, presetKey, normalizedTemplate, message)) return kCliBadArgs;
  // A run bound to a target manifest creates its project in the manifest's fresh target folder.
  const std::string fresh = Trim(CurrentCliRun().TargetSpecPath).empty() ? std::string() : FreshTargetPath();
  const bool created = fresh.empty()
                           ? CreateNewProject(name, message, {}, language, presetKey, normalizedTemplate)
                           : CreateNewProjectAt(fresh, name, message, {}, language, presetKey, normalizedTemplate);
  if (!created) return kCliPrecondition;
  details = ProjectStatusLines();
  return kCliOk;
}

int RunRequirementsGenerate(const CliActionInput&, std::string& details, std::string& message) {
  if (!GenerateAcceptanceLedger(message)) return kCliPrecondition;
  details = CoverageReport();
  return kCliOk;
}

int RunRequirementsValidate(const CliActionInput&, std::string& details, std::string& message) {
  return ValidateAndReport(details, message);
}

// Does the same work as RunRequirementsValidate. Only the success message differs; on failure the
// message of the step that failed is kept.
int RunRequirementsReports(const CliActionInput&, std::string& details, std::string& message) {
  const int code = ValidateAndReport(details, message);
  if (code == kCliOk) message = "Acceptance-ledger reports regenerated from canonical CSV.";
  return code;
}

int RunRequirementsSelfTest(const CliActionInput&, std::string& details, std::string& message) {
  return RunAcceptanceLedgerSelfTest(details, message) ? kCliOk : kCliPrecondition;
}

// ProviderQueueSmoke takes `message` before `details`, the reverse of the handlers here. Both are
// strings, so swapping them would still compile.
int RunProviderQueueSmoke(const CliActionInput&, std::string& details, std::string& message) {
  return ProviderQueueSmoke(message, details) ? kCliOk : kCliProvider;
}

int RunProviderModelTest(const CliActionInput& input, std::string& details, std::string& message) {
  const int index = ProviderIndexByKey(NormalizeCliProviderName(input.inputText));
  // The index is tested first, so ProviderHasModelList is not asked about a provider that was not
  // found.
  if (index < 1 || !ProviderHasModelList(index)) {
    message = "--input-text must name a model-test provider (LMSTUDIO, DEEPSEEK, or AGNES).";
    return kCliBadArgs;
  }
  // The text of the model tests serves as both `message` and `details`, whether they passed or
  // failed.
  RunModelTests(index, false, message);
  details = message;
  // The progress record, not the count, tells whether the run finished; a missing record reads as failed.
  return UpperTrim(IniRead(ModelTestsProgressPath(index), "ModelTest", "Status", "Failed")) == "COMPLETED"
             ? kCliOk
             : kCliProvider;
}

int RunProviderRefinePrompt(const CliActionInput& input, std::string& details, std::string& message) {
  std::string text;
  if (!ReadCliInputText(input.inputFile, input.inputText, text, message)) return kCliBadArgs;
  std::string error;
  const int index = CheckStageProvider("Definition", error);
  if (index < 1) {
    message = "No AI provider configured for prompt refinement.";
    return kCliProvider;
  }
  const ProviderSettings& provider = Provider(index);
  // Marks the run as running before the provider call, which holds this function until it returns,
  // so a reader of the manifest can see what the run is waiting for.
  UpdateRunManifest("provider:refine-prompt", "Contacting " + AnsweringProviderName(index) + "...", kCliRunning, 0, -1,
                    -1, "", "", "Prompt refinement in progress.");
  std::string answer;
  const int code = RunProviderPrompt(index, provider.WorkingDir.str(), text, answer, error);
  // A non-zero code fails only when no text came back: an answer that arrives together with an
  // error code is still used. The check after it catches the opposite case, a zero code with a
  // blank answer.
  if (code != 0 && !HasNonBlankText(answer)) {
    message = "AI prompt refinement failed: " + error;
    return kCliProvider;
  }
  if (!HasNonBlankText(answer)) {
    message = "AI prompt refinement returned no text.";
    return kCliProvider;
  }
  details = TrimBlankEdges(answer);
  message = "Prompt refinement ready from " + AnsweringProviderName(index) + ".";
  const std::string runId = Trim(CurrentCliRun().RunId);
  // Only a run with an id has a folder to write to; without one the refined text is returned in
  // `details` alone. A failed write makes the action fail, although `details` already holds the
  // text.
  if (!runId.empty() && !WriteTextFile(JoinPath(RunFolderPath(runId), "refined_prompt.txt"), details + "\r\n")) {
    message = "Could not write refined_prompt.txt.";
    return kCliProvider;
  }
  return kCliOk;
}

int RunTaskApplyBoardDefaults(const CliActionInput& input, std::string& details, std::string& message) {
  std::string text;
  if (!ReadCliInputText(input.inputFile, input.inputText, text, message)) return kCliBadArgs;
  const std::string key = UpperTrim(text);
  // An unknown key is refused before anything is applied, so a mistyped key leaves the routing as
  // it was. The input is trimmed and upper-cased first: " scratch " is looked up as SCRATCH.
  if (TaskBoardTemplateId(key).empty()) {
    message = "Unknown task selector key: " + key;
    return kCliBadArgs;
  }
  if (!ApplyTaskBoardDefaults(key, message)) return kCliPrecondition;
  // The boards are read back after the change instead of being assumed from the key, so `details`
  // shows the routing that is now in effect.
  std::string definition, structure, stubs, todos;
  ReadStageBoardRouting(definition, structure, stubs, todos);
  details = JoinStatusLines({"Task=" + key, "DefinitionBoard=" + definition, "StructureBoard=" + structure,
                             "StubsBoard=" + stubs, "TodosBoard=" + todos});
  return kCliOk;
}

int RunProjectCreate(const CliActionInput& input, std::string& details, std::string& message) {
  if (Trim(input.testProject).empty()) {
    message = "--test-project is required for project:create.";
    return kCliBadArgs;
  }
  const int code = CliCreateTestProject(input.testProject, input.primaryLanguage, input.preset, input.templateKey,
                                        details, message);
  // A failed creation passes its own code and message through, and no board is routed.
  if (code != kCliOk) return code;
  // As Quick Start routes its task's boards to the project it makes: the stages can be reviewed from the start.
  const std::string created = message;
  std::string boards;
  // The project already exists at this point and a routing failure does not remove it. The message
  // therefore starts with the creation text, so the caller learns that the project was made
  // although the exit code is a failure.
  if (!ApplyTaskBoardDefaults(kNewProjectTaskKey, boards)) {
    message = created + ", but its review boards could not be routed: " + boards;
    return kCliPrecondition;
  }
  std::string definition, structure, stubs, todos;
  ReadStageBoardRouting(definition, structure, stubs, todos);
  // Adds one line to the status lines from the creation. Of the four boards read, only the
  // definition board is named.
  details = JoinStatusLines({details, StatusLine("Review boards", BoardDisplayName(definition) + " (task " +
                                                                      std::string(kNewProjectTaskKey) + ")")});
  message = created + " (its files in " + ProjectWorkspace(CurrentProject().ProjectFolder.str()) + ").";
  return kCliOk;
}

// The separator is chosen before each key but the first. With three keys, i = 1 adds ", " and i =
// 2 adds " or ", which gives "A, B or C"; two keys are joined by " or " alone, and a single key
// stands by itself.
std::string TaskKeysText() {
  std::string text;
  const auto kinds = TaskKinds();
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    if (i > 0) text += i + 1 == kinds.size() ? " or " : ", ";
    text += kinds[i].key;
  }
  return text;
}

int RunProjectStatus(const CliActionInput&, std::string& details, std::string& message) {
  const ProjectStateRecord& project = CurrentProject();
  // The approvals are kept as numbers, and any non-zero value is shown as yes.
  details = JoinStatusLines({
      ProjectStatusLines(),
      StatusLine("DescriptionApproved", YesNoText(project.DescriptionApproved != 0)),
      StatusLine("StructureApproved", YesNoText(project.StructureApproved != 0)),
      StatusLine("CodeContextReady", YesNoText(project.CodeContextReady != 0)),
      StatusLine("StubStructureApproved", YesNoText(project.StubStructureApproved != 0)),
      StatusLine("StubForceApproved", YesNoText(project.StubForceApproved != 0)),
  });
  message = "Project status loaded.";
  return kCliOk;
}

}  // namespace velmaris
