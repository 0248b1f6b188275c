/*
 * Keeps the completion stage's files on disk and decides whether coding may start.
 * EnsureCompletionWorkspace creates the folder and placeholders, syncs the metadata, rebuilds the
 * dependency order and only then asks the stage gate, which tests the program graph first and the
 * structural approval second. Beside this runs the [Execution] record: it is rewritten as a whole
 * and read back by key for the attempt summary. The functions share no variables here; what
 * connects them is the open project and its files.
 */
#include "completion/completion_workspace.h"

#include <optional>

#include "completion/completion_views.h"
#include "definition/structure_checks.h"
#include "foundation/cli_run_records.h"
#include "foundation/config_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/completion_metadata.h"
#include "stubs/dependency_order.h"
#include "stubs/program_graph.h"
#include "stubs/quoted_csv.h"
#include "stubs/registry_bytes.h"
#include "stubs/stub_registry.h"
#include "stubs/structural_gates.h"

namespace velmaris {
namespace {

constexpr std::string_view kCrLf = "\r\n";

std::string Line(std::string_view text) { return std::string(text) + std::string(kCrLf); }

/// A line follows the header that is not blank after trimming; a file that cannot be read counts as empty.
/// Stops at the first such line.
bool StubRegistryHasRows() {
  const std::string path = StubRegistryPath();
  const std::string text = RowsTextOf(ReadCsvFile(path), path);
  // Starting at the first line break skips the header, so a text without any break has no rows.
  // For "H\r\n\r\nA" the first pass sees only the carriage return and goes on; the second takes
  // "A", which runs to the end of the text, and returns true.
  for (size_t end = text.find('\n'); end != std::string::npos;) {
    const size_t begin = end + 1;
    end = text.find('\n', begin);
    std::string_view line = std::string_view(text).substr(begin, end == std::string::npos ? end : end - begin);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!TrimView(line).empty()) return true;
  }
  return false;
}

// Passes at once when graph mode is off, so such projects are never held up here. Otherwise the
// tests go from the graph file to its freeze to its levels, and `message` names only the first
// that fails.
bool ProgramGraphGate(std::string& message) {
  if (!ProgramGraphModeEnabled()) return true;
  if (!FileExists(ProgramGraphCsvPath())) {
    message = "ProgramGraph gate not satisfied: run graph:init and verify all levels before coding.";
    return false;
  }
  // A missing key reads as "No", so a runtime file that never recorded a freeze keeps the gate
  // closed.
  const std::string frozen =
      NormalizeYesNo(IniRead(ProgramGraphRuntimePath(), "ProgramGraph", "GraphFrozen", "No"), "No");
  if (frozen != "Yes") {
    message = "ProgramGraph gate not satisfied: graph must be frozen before coding.";
    return false;
  }
  const int32_t pending = ReadPendingVerifyLevel();
  // Zero or less counts as nothing pending; a value of 2 stops here with "pending level 2 must be
  // verified before coding."
  if (pending > 0) {
    message = "ProgramGraph gate not satisfied: pending level " + std::to_string(pending) +
              " must be verified before coding.";
    return false;
  }
  return true;
}

bool StructuralGate(std::string& message) {
  std::string reason;
  // Forced approval replaces only the recorded approval: the registry must still have a row and
  // the root source files must still pass. This branch returns before the clearing and the
  // approval test below.
  if (CurrentProject().StubForceApproved != 0) {
    if (!StubRegistryHasRows()) {
      message = "Structural gate not satisfied: Stub registry is empty.";
      return false;
    }
    if (!CheckRootSourceFiles(reason)) {
      message = "Structural gate not satisfied: " + reason;
      return false;
    }
    return true;
  }
  std::string cleared;
  // Has to come before the approval test, which then judges what is left after the clearing.
  ClearStaleApprovals(true, cleared);
  if (!StructuralApprovalPasses(reason)) {
    message = "Structural gate not satisfied: " + reason;
    return false;
  }
  return true;
}

/// The summary, with the registry text read from the file only when a target's name is needed and none is given.
std::string LatestAttemptSummaryOf(std::optional<std::string_view> registryText) {
  const std::string path = ExecutionRuntimePath();
  if (path.empty() || !FileExists(path)) return {};
  // All keys are read through this one snapshot, so the lines describe one state of the file and
  // not a mix from before and after a rewrite.
  const IniSnapshot runtime(path);
  auto value = [&runtime](std::string_view key) { return runtime.Read("Execution", key, ""); };
  const std::string state = value("State");
  if (TrimView(state).empty()) return {};
  // Build, test and inspect results always get a line, with "(n/a)" for a blank one, while blank
  // touched files or a blank folder leave their line out.
  auto orNa = [](const std::string& text) { return TrimView(text).empty() ? std::string("(n/a)") : text; };
  const std::string id = value("ActiveTargetId");
  std::string target = "(none)";
  // The optional tells "no text given" from "empty text given": an empty registry text is still
  // searched, and the file is not read in its place.
  if (!TrimView(id).empty()) {
    target = id + " " + (registryText ? StubNameById(*registryText, id)
                                      : StubNameById(ReadTextFile(StubRegistryPath()), id));
  }
  std::string text = "Latest implementation attempt\r\n- Active target: " + target + "\r\n- State: " + state +
                     "\r\n- Build: " + orNa(value("BuildResult")) + "\r\n- Test: " + orNa(value("TestResult")) +
                     "\r\n- Inspect: " + orNa(value("InspectResult"));
  const std::string touched = value("TouchedFiles");
  if (!TrimView(touched).empty()) text += "\r\n- Touched files: " + touched;
  const std::string folder = value("LastAttemptFolder");
  if (!TrimView(folder).empty()) text += "\r\n- Attempt folder: " + folder;
  return text;
}

}  // namespace

std::string CompletionFolder() { return ProjectPath("35_Completion"); }
std::string CompletionAttemptsFolder() { return ProjectPath("35_Completion/Attempts"); }
std::string ActiveCompletionPackagePath() { return ProjectPath("35_Completion/35_00_Active_Completion_Package.md"); }
std::string CompletionStatusPath() { return ProjectPath("35_Completion/35_01_Completion_Status.txt"); }
std::string InvalidationLogPath() { return ProjectPath("50_Completion/InvalidationLog.csv"); }

std::string CompletionLogPath() {
  const std::string logs = ProjectLogsFolder();
  return logs.empty() ? std::string() : JoinPath(logs, "completion.log");
}

std::string CompletionAttemptFolder(std::string_view runToken, int32_t attemptNumber) {
  // The two leading zeros ensure that there are always two characters to cut: 7 becomes "007" and
  // gives "07", 12 becomes "0012" and gives "12".
  const std::string digits = "00" + std::to_string(attemptNumber);
  return JoinPath(CompletionAttemptsFolder(),
                  SafeIdentifier(runToken) + "/attempt_" + digits.substr(digits.size() - 2));
}

std::string ExecutionRuntimeText(std::string_view runToken, int32_t attemptNumber, std::string_view activeTargetId,
                                 std::string_view state, std::string_view touchedFiles, std::string_view buildResult,
                                 std::string_view testResult, std::string_view inspectResult,
                                 std::string_view boardResult, std::string_view lastStatus,
                                 std::string_view lastAttemptFolder, std::string_view assignmentHash,
                                 std::string_view lastUpdated) {
  std::string text = Line("[Execution]");
  AddConfigLine(text, "RunToken", runToken);
  AddConfigLine(text, "AttemptNumber", std::to_string(attemptNumber));
  AddConfigLine(text, "ActiveTargetId", activeTargetId);
  AddConfigLine(text, "State", state);
  AddConfigLine(text, "TouchedFiles", touchedFiles);
  AddConfigLine(text, "BuildResult", buildResult);
  AddConfigLine(text, "TestResult", testResult);
  AddConfigLine(text, "InspectResult", inspectResult);
  AddConfigLine(text, "BoardResult", boardResult);
  AddConfigLine(text, "LastStatus", lastStatus);
  AddConfigLine(text, "LastAttemptFolder", lastAttemptFolder);
  // Leaving the key out keeps a missing hash missing: the next rewrite reads it back as empty and
  // omits it again.
  if (!TrimView(assignmentHash).empty()) AddConfigLine(text, "AssignmentManifestHash", assignmentHash);
  AddConfigLine(text, "LastUpdated", lastUpdated);
  return text;
}

bool WriteExecutionRuntime(std::string_view runToken, int32_t attemptNumber, std::string_view activeTargetId,
                           std::string_view state, std::string_view touchedFiles, std::string_view buildResult,
                           std::string_view testResult, std::string_view inspectResult, std::string_view boardResult,
                           std::string_view lastStatus, std::string_view lastAttemptFolder) {
  const std::string path = ExecutionRuntimePath();
  if (path.empty()) return false;
  // Must be read before the write, which replaces the whole file. The hash is not a parameter, so
  // without this read each rewrite would lose it.
  const std::string hash = IniRead(path, "Execution", "AssignmentManifestHash", "");
  return WriteTextFileAtomic(path, ExecutionRuntimeText(runToken, attemptNumber, activeTargetId, state,
                                                        touchedFiles, buildResult, testResult, inspectResult,
                                                        boardResult, lastStatus, lastAttemptFolder, hash,
                                                        TimeStampText()));
}

std::string ExecutionRuntimeValue(std::string_view key) {
  const std::string path = ExecutionRuntimePath();
  return path.empty() ? std::string() : IniRead(path, "Execution", key, "");
}

std::string ReadLastAttemptFolder() { return ExecutionRuntimeValue("LastAttemptFolder"); }

std::string LatestAttemptSummary() { return LatestAttemptSummaryOf(std::nullopt); }

std::string LatestAttemptSummary(std::string_view registryText) { return LatestAttemptSummaryOf(registryText); }

void RecordAttemptRunProgress(std::string_view targetId, std::string_view targetName, std::string_view state,
                              std::string_view statusText, std::string_view attemptFolder, int exitCode) {
  // Without an active command-line run nothing is done, not even building the status text for the
  // detail.
  if (!IsCliRunActive()) return;
  const std::string detail = "- Active target: " + std::string(targetId) + " " + std::string(targetName) +
                             "\r\n- State: " + std::string(state) + "\r\n- Attempt folder: " +
                             std::string(attemptFolder) + "\r\n" + CompletionRuntimeStatusText();
  UpdateRunManifest("todos:implement", statusText, exitCode, 0, -1, -1, targetId, targetName, detail);
}

// Written to the package file while the gate is closed; the status file gets the same reason
// through StatusUnavailableText, so the two agree.
std::string PackageUnavailableText(std::string_view reason) {
  return "# Active Completion Package\r\n\r\nCompletion package preparation is not available yet.\r\n\r\nReason: " +
         Line(reason);
}

std::string StatusUnavailableText(std::string_view reason) {
  return "Completion is unavailable until the structural gate is satisfied.\r\nReason: " + Line(reason);
}

bool CheckCompletionStageGate(std::string& message) {
  message.clear();
  // The order matters: the structural gate, with its clearing of approvals, runs only once the
  // graph gate has passed. Both leave `message` alone when they pass.
  if (!ProgramGraphGate(message) || !StructuralGate(message)) return false;
  message = "Completion stage is ready.";
  return true;
}

bool EnsureCompletionWorkspace(std::string& message) {
  message.clear();
  if (!IsProjectOpen()) {
    message = "No active project is loaded.";
    return false;
  }
  MakeFolderTree(CompletionFolder());
  const std::string package = ActiveCompletionPackagePath();
  const std::string status = CompletionStatusPath();
  // Only a missing file gets the placeholder, so a prepared package survives repeated calls while
  // the gate is open.
  if (!FileExists(package) &&
      !WriteTextFileAtomic(package,
                           "# Active Completion Package\r\n\r\nNo active completion package has been prepared yet.\r\n")) {
    message = "Could not write the completion package placeholder.";
    return false;
  }
  if (!FileExists(status) && !WriteTextFileAtomic(status, "No completion target selected.\r\n")) {
    message = "Could not write the completion status placeholder.";
    return false;
  }
  // Both steps run before the gate is asked, so metadata and order are brought up to date even
  // while it is closed.
  if (!SyncCompletionMetadata(message)) return false;
  if (!BuildDependencyOrder(message)) return false;
  // Kept apart from `message` because the gate also writes a text when it passes, and "Completion
  // stage is ready." would look to the caller like a reason for a closed gate.
  std::string gate;
  if (!CheckCompletionStageGate(gate)) {
    // Unlike the placeholders above, these writes replace whatever the files hold, a prepared
    // package included. When the gate opens later, this function leaves the texts standing, since
    // the files then exist.
    if (!WriteTextFileAtomic(package, PackageUnavailableText(gate)) ||
        !WriteTextFileAtomic(status, StatusUnavailableText(gate))) {
      message = "Could not write the completion package placeholder.";
      return false;
    }
    // A closed gate is not a failure of the workspace, hence true. A caller that needs the gate
    // open must also test that the message is empty.
    message = gate;
    return true;
  }
  // The sync and the order build were given the same string; any text left in it would read as a
  // closed gate.
  message.clear();
  return true;
}

}  // namespace velmaris
