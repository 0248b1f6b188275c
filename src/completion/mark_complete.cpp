/*
 * Moves the in-work completion target to its next state by rewriting the whole stub registry:
 * either to Completed, or back to NotStarted for another sweep. Both entry points take the
 * registry lock, read the registry, pick the target and write the new text within one block; the
 * follow-up work on versions, graph, metadata and dossiers comes after that block. Marking first
 * passes through a chain of checks that stops at the first refusal, and that refusal is recorded
 * with the file that shows it. Reopening asks for no evidence and needs just a target that has a
 * registry row.
 */
#include "completion/mark_complete.h"

#include <algorithm>

#include "completion/attempt_evidence.h"
#include "completion/attempt_inspection.h"
#include "completion/caller_invalidation.h"
#include "completion/completion_mutation.h"
#include "completion/completion_workspace.h"
#include "completion/generated_source.h"
#include "completion/native_c_oracle.h"
#include "completion/target_refusal.h"
#include "completion/target_selection.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "lib/containers/numeric_text.h"
#include "providers/provider_dispatch.h"
#include "stubs/completion_metadata.h"
#include "stubs/dependency_order.h"
#include "stubs/pb_stub_renderer.h"
#include "stubs/productive_evidence.h"
#include "stubs/program_graph.h"
#include "stubs/program_graph_freeze.h"
#include "stubs/stub_dossier_sync.h"
#include "stubs/stub_procedure_names.h"
#include "stubs/stub_registry.h"
#include "stubs/stub_registry_lock.h"

namespace velmaris {
namespace {

// Sets the message and returns false, so that a check can refuse in a single return statement.
bool Fail(std::string& message, std::string_view text) {
  message = std::string(text);
  return false;
}

int32_t Column(std::string_view row, int column) { return RoundedNumber(StubRegistryField(row, column)); }

// Compares ASCII ranges directly, so the answer does not depend on the locale, and a byte above
// 127 counts as a separator.
bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

/// True when `body` calls `name`: the name stands alone and the next character after blanks opens its arguments.
bool CallsProcedure(std::string_view body, std::string_view name) {
  // The search is case-sensitive and resumes one character further on, so a mention that is no
  // call does not hide a later one that is.
  for (size_t at = body.find(name); at != std::string_view::npos; at = body.find(name, at + 1)) {
    // For the name "Sum", "CheckSum(" is passed over here because of the "k" before it, while
    // "Summary(" fails below, where "m" stands in place of the parenthesis.
    if (at > 0 && IsIdentifierChar(body[at - 1])) continue;
    size_t next = at + name.size();
    while (next < body.size() && (body[next] == ' ' || body[next] == '\t')) ++next;
    if (next < body.size() && body[next] == '(') return true;
  }
  return false;
}

/// The registered callees of a C coordinator that its body does not call, joined by ", "; a coordinator that
/// leaves its callees uncalled makes them dead code however well each of them was proved.
std::string UncalledCallees(std::string_view registry, std::string_view row, std::string_view body) {
  std::string uncalled;
  for (const std::string& field : SplitFields(StubRegistryField(row, kCalleeIdsColumn), ';')) {
    const std::string id = Trim(field);
    // A doubled or trailing ";" gives an empty field, which names no callee.
    if (id.empty()) continue;
    const std::string callee = FindStubRegistryRow(registry, id);
    // An id without a registry row has no procedure name to look for, so it is not reported as
    // uncalled.
    if (callee.empty()) continue;
    const std::string name = StubProcedureName(id, StubRegistryField(callee, kStubNameColumn));
    if (!CallsProcedure(body, name)) uncalled += (uncalled.empty() ? "" : ", ") + name;
  }
  return uncalled;
}

/// Why a C body still says it is unfinished, naming the line in its source file (which becomes `sourceFile`);
/// empty when it does not.
std::string UnfinishedRemark(std::string_view procedure, std::string_view body, std::string& sourceFile) {
  const UnfinishedLine line = FindUnfinishedLine(body);
  if (line.number == 0) return {};
  const std::string file = ResolveStubSourceFile("", procedure);
  const std::string text = ReadTextFile(file);
  // The body must occur verbatim in the file for its position to be known; without a file or a
  // match, the remark is numbered within the body instead.
  const size_t at = file.empty() ? std::string::npos : text.find(body);
  if (at == std::string::npos) {
    return std::string(procedure) + " still says it is unfinished at line " + std::to_string(line.number) +
           " of its body: \"" + line.text + "\"";
  }
  // Set only once the body has been located, so otherwise the caller keeps the file it had already
  // chosen.
  sourceFile = file;
  const auto before = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  return std::string(procedure) + " still says it is unfinished at line " +
         std::to_string(line.number + static_cast<size_t>(before)) + " of " + file + ": \"" + line.text + "\"";
}

/// Checks 3 to 8: the runtime record, the attempt evidence, the generated body and the oracle binding.
/// On a refusal `outputFile` names the file that shows it (the failing oracle case's output, else the last
/// attempt's test output), `timedOut` says whether the program ran out of time and `drawn` holds the names the
/// refusing oracle check drew.
bool CheckMarkable(std::string_view target, std::string_view registry, const std::string& row, std::string& message,
                   std::string& outputFile, bool& timedOut, std::vector<std::string>& drawn) {
  // Set before the first check so that every refusal has a default file; the unfinished-body and
  // oracle checks replace it when they know a better one.
  outputFile = JoinPath(ReadLastAttemptFolder(), "test_stdout.txt");
  timedOut = false;
  const std::string runtimeTarget = ExecutionRuntimeValue("ActiveTargetId");
  // Guards against crediting one target with another's results: the runtime record read below
  // belongs to the runtime's active target, the row to the registry's in-work one.
  if (UpperTrim(runtimeTarget) != UpperTrim(target)) {
    return Fail(message, "Completion cannot be marked complete because the runtime active target is '" + runtimeTarget +
                             "' but the registry in-work target is '" + std::string(target) + "'.");
  }
  const std::string state = UpperTrim(ExecutionRuntimeValue("State"));
  const std::string build = UpperTrim(ExecutionRuntimeValue("BuildResult"));
  const std::string test = UpperTrim(ExecutionRuntimeValue("TestResult"));
  const std::string inspect = UpperTrim(ExecutionRuntimeValue("InspectResult"));
  // All four values must agree: a passed build and test do not count until the state has reached
  // INSPECTED and the inspector approved, with or without notes.
  if (state != "INSPECTED" || build != "PASSED" || test != "PASSED" ||
      (inspect != "APPROVE" && inspect != "APPROVEWITHNOTES")) {
    return Fail(message, "Completion cannot be marked complete until coding, build, test, and inspector approval all "
                         "pass. State=" + state + ", Build=" + build + ", Test=" + test + ", Inspect=" + inspect + ".");
  }
  if (!CheckLatestAttemptEvidence(target, inspect, message)) return false;
  if (row.empty()) {
    return Fail(message, "Completion cannot be marked complete because the active target row is missing from the "
                         "registry.");
  }
  // A row without child ids is a leaf; the body validation is told which kind it judges.
  const bool leaf = Trim(StubRegistryField(row, kChildIdsColumn)).empty();
  const std::string procedure =
      StubProcedureName(StubRegistryField(row, kStubIdColumn), StubRegistryField(row, kStubNameColumn));
  const std::string body = ReadGeneratedProcedureText(procedure);
  std::string reason;
  if (!ValidateProcedureBody(body, leaf, reason)) {
    return Fail(message, "Completion cannot be marked complete; generated body is a placeholder: " + reason);
  }
  // These two checks read C comments, string literals and call syntax, so other source families
  // skip them.
  if (ActiveSourceFamily() == "C") {
    const std::string unfinished = UnfinishedRemark(procedure, body, outputFile);
    if (!unfinished.empty()) {
      return Fail(message, "Completion cannot be marked complete; generated body is a placeholder: " + unfinished);
    }
    const std::string uncalled = UncalledCallees(registry, row, body);
    if (!uncalled.empty()) {
      return Fail(message, "Completion cannot be marked complete; " + std::string(target) +
                               " does not call its registered callee(s): " + uncalled + ".");
    }
  }
  // Comes last, so a refusal by the oracle means that the record, the attempt evidence and the
  // body have already passed.
  if (!CheckIndependentOracleBinding(target, reason)) {
    // The oracle names the file of its failing case; a binding refusal has none of its own.
    const std::string oracle = IndependentOraclePath();
    const std::string caseOutput = IniRead(oracle, "IndependentOracle", "FailureOutput", "");
    if (!caseOutput.empty()) outputFile = caseOutput;
    timedOut = UpperTrim(IniRead(oracle, "IndependentOracle", "TimedOut", "No")) == "YES";
    // The oracle draws some names afresh for a check and its messages may quote them; handing them
    // on lets a repeated refusal be recognised although those names differ.
    drawn = NativeCOracleDrawnNames();
    return Fail(message, "Completion cannot be marked complete until the independent positive, negative, edge, "
                         "integration, and deterministic oracle suite passes. " + reason);
  }
  return true;
}

// Builds the complete new registry text, header first, rendering every row again with normalised
// state and revisit values; a blank state becomes NotStarted.
std::string CompletedRegistryText(const StubRegistryIndex& index, std::string_view target) {
  std::string text = StubRegistryHeader() + "\r\n";
  for (const std::string& row : index.rows()) {
    std::string state = NormalizeCompletionState(StubRegistryField(row, kCompletionStateColumn));
    if (Trim(state).empty()) state = "NotStarted";
    std::string blockedBy = StubRegistryField(row, kCompletionBlockedByColumn);
    std::string revisit = NormalizeYesNo(StubRegistryField(row, kNeedsRevisitColumn), "No");
    std::string lastCompleted = StubRegistryField(row, kLastCompletedAtColumn);
    // Any completion releases all rows deferred by a caller, not just those related to the target.
    // This stands before the target test so that the target's own row still ends as Completed.
    if (UpperTrim(state) == "DEFERREDBYCALLER") {
      state = "NotStarted";
      blockedBy.clear();
    }
    if (SameTextIgnoringCase(StubRegistryField(row, kStubIdColumn), target)) {
      state = "Completed";
      blockedBy.clear();
      revisit = "No";
      lastCompleted = TimeStampText();
    }
    // The 0 resets the override depth of every row, whereas reopening a target keeps the depth its
    // row has.
    AppendCompletionRegistryRow(index, text, row, Column(row, kCompletionIndexColumn),
                                StubRegistryField(row, kCallerIdsColumn), StubRegistryField(row, kCalleeIdsColumn),
                                state, blockedBy, 0, StubRegistryField(row, kCompletionContextRefsColumn), revisit,
                                lastCompleted);
  }
  return text;
}

}  // namespace

bool MarkCompletionTargetComplete(std::string& message) {
  if (!EnsureCompletionWorkspace(message)) return false;
  // Declared outside the locked block because the follow-up steps still need the id.
  std::string target;
  {
    // Held from the read to the write, so that the rows checked are the rows rewritten and no
    // other holder of the lock changes them in between.
    const StubRegistryLock lock;
    if (!lock.held()) return Fail(message, lock.refusal());
    const std::string registry = ReadTextFile(StubRegistryPath());
    target = FindInWorkStubId(registry);
    if (Trim(target).empty()) {
      return Fail(message, "No active completion item is currently in work. Prepare the next package first.");
    }
    std::string outputFile;
    bool timedOut = false;
    std::vector<std::string> drawn;
    if (!CheckMarkable(target, registry, FindStubRegistryRow(registry, target), message, outputFile, timedOut,
                       drawn)) {
      // A failed check leaves the registry as it was; the refusal is recorded while the lock is
      // still held.
      RecordTargetRefusal(target, message, outputFile, timedOut, drawn);
      return false;
    }
    const StubRegistryIndex index(StubRegistryDataRows(registry));
    if (!WriteTextFileAtomic(StubRegistryPath(), CompletedRegistryText(index, target))) {
      return Fail(message, "Could not write the stub registry.");
    }
  }
  BumpProjectVersion("Marked completion target " + target + " complete.");
  // The registry already says Completed here, so a failure is reported but does not undo the mark.
  if (!IsOfflineTargetFixture() &&
      !InvalidateCompletedCallers(target, "Callee completion changed caller contract.")) {
    return Fail(message, "Completion was written, but transitive caller invalidation failed.");
  }
  // Whatever the graph and order steps put in the message is replaced by the success text below.
  if (FileExists(ProgramGraphCsvPath())) SyncProgramGraphFromRegistry(message);
  BuildDependencyOrder(message);
  CloseUpstreamTodos(target, "Applied");
  SyncStubDossiers();
  message = "Marked " + target + " complete.";
  AppendLogLine(CompletionLogPath(), message);
  return true;
}

// The early returns give false and leave the message untouched, so a caller cannot rely on it for
// the reason.
bool ReopenExhaustedCompletionTarget(std::string& message) {
  std::string target;
  {
    const StubRegistryLock lock;
    if (!lock.held()) return false;
    const std::string path = StubRegistryPath();
    if (path.empty() || !FileExists(path)) return false;
    const std::string registry = ReadTextFile(path);
    target = FindInWorkStubId(registry);
    // With no row in work, the runtime record may still name the exhausted target.
    if (Trim(target).empty()) target = Trim(ExecutionRuntimeValue("ActiveTargetId"));
    if (target.empty()) return false;
    const StubRegistryIndex index(StubRegistryDataRows(registry));
    const std::vector<std::string>& rows = index.rows();
    std::string text = StubRegistryHeader() + "\r\n";
    bool found = false;
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string& row = rows[i];
      if (!SameTextIgnoringCase(StubRegistryField(row, kStubIdColumn), target)) {
        // Other rows are carried over as they stand apart from outer blanks, unlike in the
        // completion rewrite, which renders them all again.
        text += Trim(row) + "\r\n";
        continue;
      }
      found = true;
      const std::string indexText = StubRegistryField(row, kCompletionIndexColumn);
      // A blank index falls back to the row's 1-based position: the third row, with i = 2, gets 3.
      const int32_t completionIndex =
          Trim(indexText).empty() ? static_cast<int32_t>(i + 1) : RoundedNumber(indexText);
      // Clears the blocker and the completion time and sets the revisit flag, while callers,
      // callees, override depth and context references stay.
      AppendCompletionRegistryRow(index, text, row, completionIndex, StubRegistryField(row, kCallerIdsColumn),
                                  StubRegistryField(row, kCalleeIdsColumn), "NotStarted", "",
                                  Column(row, kCompletionOverrideDepthColumn),
                                  StubRegistryField(row, kCompletionContextRefsColumn), "Yes", "");
    }
    // An id taken from the runtime record may have no row; nothing is written then.
    if (!found) return false;
    if (!WriteTextFileAtomic(path, text)) return false;
  }
  BumpProjectVersion("Reopened exhausted completion target " + target + ".");
  SyncCompletionMetadata(message);
  message = "Reopened exhausted completion target " + target + " for the next sweep.";
  AppendLogLine(CompletionLogPath(), message);
  return true;
}

}  // namespace velmaris
