#include "readiness/fixture_completion.h"

#include <vector>

#include "completion/attempt_evidence.h"
#include "completion/caller_invalidation.h"
#include "completion/completion_workspace.h"
#include "completion/target_selection.h"
#include "foundation/project_paths.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "lib/containers/numeric_text.h"
#include "platform/files.h"
#include "providers/provider_dispatch.h"
#include "stubs/completion_metadata.h"
#include "stubs/dependency_order.h"
#include "stubs/stub_dossier_sync.h"
#include "stubs/stub_registry.h"
#include "stubs/stub_registry_lock.h"

namespace velmaris {
namespace {

bool Fail(std::string& message, std::string_view text) {
  message = std::string(text);
  return false;
}

// Both registry builders end their rows with CRLF; stripping that here leaves the stored file
// without a final line break.
bool PersistRegistry(std::string_view text) {
  return detail::PersistThroughCandidate(StubRegistryPath(), StripTrailingNewlines(text));
}

/// The registry with the target Completed and deferred callers released; false when the target row is absent.
bool CompletedRegistryText(const std::string& registry, std::string_view target, std::string& text) {
  const StubRegistryIndex index(StubRegistryDataRows(registry));
  text = StubRegistryHeader() + "\r\n";
  bool met = false;
  for (const std::string& raw : index.rows()) {
    const std::string row = Trim(raw);
    if (row.empty()) continue;
    const bool inWork = SameTextIgnoringCase(Trim(StubRegistryField(row, kStubIdColumn)), target);
    const bool deferred =
        UpperTrim(NormalizeCompletionState(StubRegistryField(row, kCompletionStateColumn))) == "DEFERREDBYCALLER";
    // Rows that are neither the target nor deferred are carried over with their fields untouched;
    // blank rows are dropped.
    if (!inWork && !deferred) {
      text += row + "\r\n";
      continue;
    }
    // Stays set once the target has been seen, so a deferred row further down does not clear it.
    met = met || inWork;
    // inWork decides both choices below, so a target that is itself deferred becomes Completed,
    // not NotStarted. A released row keeps the completion time it had.
    AppendCompletionRegistryRow(index, text, row, RoundedNumber(StubRegistryField(row, kCompletionIndexColumn)),
                                StubRegistryField(row, kCallerIdsColumn), StubRegistryField(row, kCalleeIdsColumn),
                                inWork ? "Completed" : "NotStarted", "",
                                RoundedNumber(StubRegistryField(row, kCompletionOverrideDepthColumn)),
                                StubRegistryField(row, kCompletionContextRefsColumn), "No",
                                inWork ? TimeStampText() : StubRegistryField(row, kLastCompletedAtColumn));
  }
  return met;
}

/// The registry with the root kept and every other row passed.
std::string RootPassedRegistryText(const std::string& registry) {
  std::string text = StubRegistryHeader() + "\r\n";
  for (const std::string& raw : StubRegistryDataRows(registry)) {
    const std::string row = Trim(raw);
    if (row.empty()) continue;
    const bool root = UpperTrim(StubRegistryField(row, kStubIdColumn)) == "S000001";
    text += (root ? row : RebuildFixturePassedRow(row)) + "\r\n";
  }
  return text;
}

}  // namespace

std::string RebuildFixturePassedRow(std::string_view row) {
  // One split of the row: its first 30 fields, missing ones empty.
  std::vector<std::string> fields = SplitFields(row, ',');
  // Pads a short row and cuts a long one, so the writes below stay in range. The column constants
  // count from 1, hence the "- 1" on each index.
  fields.resize(kStubRegistryColumnCount);
  fields[kQaStateColumn - 1] = "Passed";
  fields[kNeedsRevisitColumn - 1] = "No";
  fields[kLastCompletedAtColumn - 1] = TimeStampText();
  std::string text;
  for (const std::string& field : fields) {
    if (!text.empty()) text += ",";
    text += field;
  }
  return text;
}

bool MarkFixtureCompletion(std::string& message) {
  message.clear();
  if (!IsOfflineTargetFixture()) return false;
  // Declared outside the block because the steps after the lock's scope still need it.
  std::string id;
  {
    // Held from the read to the last write, so no other holder of the lock can change the registry
    // in between and have its rows overwritten.
    const StubRegistryLock lock;
    if (!lock.held()) return Fail(message, lock.refusal());
    const std::string registry = ReadTextFile(StubRegistryPath());
    id = Trim(FindInWorkStubId(registry));
    if (id.empty()) return Fail(message, "No active completion item is currently in work.");
    std::string text;
    if (!CompletedRegistryText(registry, id, text)) {
      return Fail(message, "Active completion registry row could not be rewritten for " + id + ".");
    }
    if (!PersistRegistry(text)) {
      return Fail(message, "Could not persist offline target fixture completion for " + id + ".");
    }
    // The passed rows are built from the text just written, not from the registry as first read,
    // so the root keeps its new Completed state.
    if (UpperText(id) == "S000001" && !PersistRegistry(RootPassedRegistryText(text))) {
      return Fail(message, "Could not persist offline target fixture completion for " + id + ".");
    }
  }
  // From here on the registry is already saved: the results of these steps, orderMessage included,
  // do not change the return value.
  BumpProjectVersion("Marked offline target fixture completion " + id + ".");
  std::string orderMessage;
  BuildDependencyOrder(orderMessage);
  SyncStubDossiers();
  CloseUpstreamTodos(id, "Applied");
  MarkFixtureExecutionCompleted(id);
  message = "Marked " + id + " complete.";
  return true;
}

bool MarkFixtureExecutionCompleted(std::string_view targetId) {
  const std::string path = ExecutionRuntimePath();
  if (path.empty() || !FileExists(path) || Trim(targetId).empty()) return false;
  const std::string attemptFolder = Trim(ExecutionRuntimeValue("LastAttemptFolder"));
  std::string text = ReadTextFile(path);
  // Plain text replacement: for S000002 the line "ActiveTargetId=S000002" becomes
  // "ActiveTargetId=". If the runtime names an unrelated id, nothing matches and that line stays.
  text = ReplaceAll(text, "ActiveTargetId=" + std::string(targetId), "ActiveTargetId=");
  text = ReplaceAll(text, "State=Inspected", "State=Completed");
  if (!WriteTextFileAtomic(path, text)) return false;
  // Metrics the attempt already has are kept; they are written here just when the file is absent.
  if (!attemptFolder.empty() && !FileExists(JoinPath(attemptFolder, "attempt_metrics.cfg"))) {
    AttemptCounts counts;
    counts.attempts = RoundedNumber(ExecutionRuntimeValue("AttemptNumber"));
    // A fixed figure, not counted from the attempt's output.
    counts.buildFailures = 1;
    WriteAttemptMetrics(attemptFolder, targetId, counts,
                        "Offline workflow-only fixture completed all completion targets.", true);
  }
  return true;
}

namespace detail {
bool PersistThroughCandidate(const std::string& path, std::string_view text) {
  const std::string candidate = path + ".candidate";
  // The target is touched only after the same text was written to the candidate in full; a failure
  // there leaves the old file as it was.
  const bool written = WriteTextFileAtomic(candidate, text) && WriteTextFileAtomic(path, text);
  DeleteFileIfAny(candidate);
  return written;
}
}  // namespace detail

}  // namespace velmaris
