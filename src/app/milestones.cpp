/*
 * Answers whether a named workflow milestone holds, by looking at the project as it stands.
 * CliMilestoneSatisfied maps the name to a test, and the tests combine approval flags of the
 * current project with the files, registry and execution record behind them, so a flag without its
 * artefacts does not count. Definition, structure and code context form a chain in which each test
 * includes the one before it. The completion milestones rest instead on the in-work target in the
 * stub registry and on the values of the last attempt. Registry and execution values are read from
 * their files on demand, not cached here.
 */
#include "app/milestones.h"

#include <string>

#include "app/stage_status.h"
#include "completion/attempt_evidence.h"
#include "completion/completion_services.h"
#include "completion/fixture_receipts.h"
#include "completion/target_selection.h"
#include "definition/code_context.h"
#include "definition/pe32_template.h"
#include "definition/structure_checks.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "readiness/readiness_run.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/completion_metadata.h"
#include "stubs/stub_registry.h"
#include "stubs/structural_gates.h"

namespace velmaris {
namespace {

void Log(std::string_view text) { AppendLogLine(AppLogPath(), text); }

bool IsBlankText(std::string_view text) { return TrimView(text).empty(); }

std::string RegistryText() { return ReadTextFile(StubRegistryPath()); }

// A missing key or file reads as an empty string, which the callers treat as not reached.
std::string ExecutionValue(std::string_view key) { return IniRead(ExecutionRuntimePath(), "Execution", key, ""); }

bool CompletionFilesExist() { return FileExists(ActiveCompletionPackagePath()) && FileExists(CompletionStatusPath()); }

/// The offline target fixture proves its attempt by its receipts; every other project by the attempt evidence.
bool AttemptEvidenceMatches(std::string_view stubId, std::string_view inspectVerdict) {
  // The checks explain a failure in this text, but a milestone is a plain yes or no, so it is
  // dropped.
  std::string message;
  if (IsOfflineTargetFixture()) return CheckOfflineFixtureReceipts(message);
  return CheckLatestAttemptEvidence(stubId, inspectVerdict, message);
}

// The flag is tested first, so the file is read only for an approved description; a blank file
// cancels the approval.
bool DefinitionApproved() {
  return CurrentProject().DescriptionApproved != 0 && HasNonBlankText(ReadTextFile(ApprovedDescriptionPath()));
}
// Cheap tests stand before the artefact check, which reads and judges files and writes to the log.
bool StructureApproved() {
  return DefinitionApproved() && CurrentProject().StructureApproved != 0 && CliStructureArtifactsReady();
}
bool CodeContextReady() {
  return StructureApproved() && CurrentProject().CodeContextReady != 0 && CliCodeContextArtifactsReady();
}

// Runs the gate anew instead of relying on the stored approval flag, so stubs changed since the
// approval can fail it.
bool StubGatePasses() {
  std::string reason;
  return StubStructureGate(reason);
}
bool ForceGatePasses() {
  std::string reason;
  return CheckForceApprovalReadiness(reason);
}

/// An in-work target with its completion files. (An implemented target has both, so it needs no test of its own.)
bool TodosPrepared() { return !IsBlankText(FindInWorkStubId(RegistryText())) && CompletionFilesExist(); }
// Having no target in work is also true of a project that has never started one; the recorded
// attempt folder tells the two apart.
bool TodosCompleted() {
  return IsBlankText(FindInWorkStubId(RegistryText())) && !IsBlankText(ExecutionValue("LastAttemptFolder"));
}

}  // namespace

bool HasRawDescription() { return HasNonBlankText(ReadTextFile(UserDescriptionPath())); }

// Goes from existence to quality to template and stops at the first failure, so the content checks
// run only when all five files are there. The last log line shows how far it got: after "template
// check starting" with no "passed" line, the template check failed.
bool CliStructureArtifactsReady() {
  Log("CliStructureArtifactsReady: artifact existence check starting.");
  for (const std::string& path :
       {FeatureListPath(), ProcessFlowPath(), SubsystemsListPath(), CommandsListPath(), LanguagesListPath()}) {
    if (!FileExists(path)) return false;
  }
  Log("CliStructureArtifactsReady: artifacts exist; quality check starting.");
  std::string message;
  if (!CheckStructureFiles(message)) {
    Log("CliStructureArtifactsReady: quality check failed: " + message);
    return false;
  }
  Log("CliStructureArtifactsReady: quality check passed; template check starting.");
  if (!CheckTemplateStructure(message)) return false;
  Log("CliStructureArtifactsReady: template check passed.");
  return true;
}

bool CliCodeContextArtifactsReady() {
  Log("CliCodeContextArtifactsReady: starting.");
  // Besides the context file, the first preset snapshot of the project's primary language must
  // hold its preset.cfg; an empty snapshot root is not enough.
  const bool ready = FileExists(ProjectCodeContextPath()) && FolderExists(PresetSnapshotsRoot()) &&
                     FileExists(JoinPath(PresetSnapshotFolder(ProjectPrimaryLanguage(), 1), "preset.cfg"));
  Log(std::string("CliCodeContextArtifactsReady: returned ") + (ready ? "1" : "0") + ".");
  return ready;
}

bool CliStubArtifactsReady() {
  Log("CliStubArtifactsReady: starting.");
  std::string message;
  // Stubs made from the ledger of an earlier brief are made again: the stage that makes them derives the ledger
  // and its manifest from the approved brief before any target is judged.
  const bool ready = CountStubRegistryRows() > 0 && FileExists(TargetCoveragePath()) &&
                     CheckRootSourceFiles(message) && !AcceptanceLedgerOfAnotherBrief();
  Log(std::string("CliStubArtifactsReady: returned ") + (ready ? "1" : "0") + ".");
  return ready;
}

// Decides from the recorded state, not by building or testing again. A target in work, its
// completion files, an execution record for that same target, passed build and test results and an
// approving verdict are all required before the evidence is checked.
bool IsActiveTargetImplemented() {
  const std::string stubId = FindInWorkStubId(RegistryText());
  if (IsBlankText(stubId)) return false;
  if (!CompletionFilesExist()) return false;
  // The execution record may still describe an earlier target, whose passed results must not count
  // for the one now in work.
  if (UpperTrim(ExecutionValue("ActiveTargetId")) != UpperTrim(stubId)) return false;
  // Folded to upper case once, so "ApproveWithNotes" is accepted as APPROVEWITHNOTES and is passed
  // on to the evidence check in that form. Any other verdict, or an empty one, returns false
  // before the evidence is looked at.
  const std::string verdict = UpperTrim(ExecutionValue("InspectResult"));
  if (UpperTrim(ExecutionValue("State")) != "INSPECTED" || UpperTrim(ExecutionValue("BuildResult")) != "PASSED" ||
      UpperTrim(ExecutionValue("TestResult")) != "PASSED" || (verdict != "APPROVE" && verdict != "APPROVEWITHNOTES")) {
    return false;
  }
  return AttemptEvidenceMatches(stubId, verdict);
}

// Names are compared exactly, including case, and an unknown name is reported as not satisfied,
// not as an error.
bool CliMilestoneSatisfied(std::string_view milestone) {
  const ProjectStateRecord& project = CurrentProject();
  if (milestone == "definition:approved") return DefinitionApproved();
  if (milestone == "structure:approved") return StructureApproved();
  if (milestone == "codecontext:ready") return CodeContextReady();
  if (milestone == "stubs:created") return CodeContextReady() && CliStubArtifactsReady();
  // Unlike stubs:created, the two approval milestones do not test the code context chain again;
  // they need their own flag, the stub artefacts and a fresh pass of their gate.
  if (milestone == "stubs:approved") {
    return project.StubStructureApproved != 0 && CliStubArtifactsReady() && StubGatePasses();
  }
  if (milestone == "stubs:force-approved") {
    return project.StubForceApproved != 0 && CliStubArtifactsReady() && ForceGatePasses();
  }
  if (milestone == "todos:prepared") return TodosPrepared();
  if (milestone == "todos:implemented") return IsActiveTargetImplemented();
  // Two names for the same test.
  if (milestone == "todos:completed" || milestone == "workflow:next-completion-completed") return TodosCompleted();
  if (milestone == "readiness:passed") return TodosCompleted() && IsReadinessReady();
  if (milestone == "workflow:project-completed") {
    return IsBlankText(SelectMasterListTarget(RegistryText())) && IsReadinessReady();
  }
  // Stricter than project-completed, since it also requires that no target is in work. The
  // registry is read once so that both questions are answered from the same text.
  if (milestone == "workflow:project-ready") {
    const std::string registry = RegistryText();
    return IsBlankText(SelectMasterListTarget(registry)) && IsBlankText(FindInWorkStubId(registry)) &&
           IsReadinessReady();
  }
  return false;
}

}  // namespace velmaris
