/*
 * Keeps the completion columns of the stub registry in line with each row's other columns and with
 * the open upstream requests. The sync holds the registry lock while it reads both files, rebuilds
 * every row in memory and writes only when the text differs. A process-wide record of content keys
 * lets a repeated sync stop before parsing. The remaining functions append a row with given
 * completion values or answer questions from the rows without changing them.
 */
#include "stubs/completion_metadata.h"

#include <array>
#include <vector>

#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/registry_bytes.h"
#include "stubs/quoted_csv.h"
#include "stubs/stub_registry.h"
#include "stubs/stub_registry_lock.h"
#include "stubs/upstream_todo.h"

namespace velmaris {
namespace {

// Matched as substrings of the upper-cased file name, so "VALIDAT" catches both VALIDATE and
// VALIDATION.
constexpr std::array<std::string_view, 9> kOwnerFileNotWriter = {"LOAD",  "CONFIG",  "PARSE", "PARAM",  "DERIVE",
                                                                 "SCORE", "VALIDAT", "CALC",  "COMPUTE"};
constexpr std::array<std::string_view, 5> kOwnerFileWriter = {"WRITE", "WRITER", "OUTPUT", "REPORT", "RESULT"};
// Unlike in the file name list, LOAD or CONFIG alone doesn't rule a row out here; only the two
// together do.
constexpr std::array<std::string_view, 9> kTextNotWriter = {"LOADCONFIG", "LOAD CONFIG", "PARSE", "PARAM",  "DERIVE",
                                                            "SCORE",      "VALIDAT",     "CALC",  "COMPUTE"};
constexpr std::array<std::string_view, 4> kTextWriter = {"WRITE", "WRITER", "OUTPUT", "REPORT"};

template <size_t N>
bool ContainsAny(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// Appends the row with the completion columns the sync derives from what the row holds: the row as
// AppendCompletionRegistryRowAsIs writes it (columns 1 to 20 kept, NeedsCleanup emptied), parsed only once.
void AppendSyncedRow(std::string& buffer, std::string_view row, int32_t ordinal, const OpenUpstreamTodos& todos) {
  StubRegistryRow r = ParseStubRegistryRow(row);
  // Empties a value made up of blanks but leaves other values untouched, outer blanks included. It
  // returns the same string, so it can be used inside the merge calls.
  auto blankAsEmpty = [](std::string& value) -> std::string& {
    if (TrimView(value).empty()) value.clear();
    return value;
  };
  r.CompletionIndex = ordinal;
  r.CallerIDs = IdListMerge(blankAsEmpty(r.CallerIDs), r.ParentID);
  r.CalleeIDs = IdListMerge(blankAsEmpty(r.CalleeIDs), r.ChildIDs);
  r.CompletionState = NormalizeCompletionState(r.CompletionState);
  blankAsEmpty(r.CompletionBlockedBy);
  // An open request for this stub overrides the stored value; without one the stored value is
  // normalised, with "No" as the default.
  r.NeedsRevisit = todos.HasAny(r.StubID) ? "Yes" : NormalizeYesNo(r.NeedsRevisit, "No");
  // Comes after the state was normalised, so a blocked lifecycle wins over whatever completion
  // state the row held. A reason already in CompletionBlockedBy stays; otherwise BlockedReason is
  // copied, and the fixed sentence is used when that is blank too.
  if (UpperTrim(r.LifecycleState) == "BLOCKED") {
    r.CompletionState = "Blocked";
    if (r.CompletionBlockedBy.empty()) {
      r.CompletionBlockedBy = TrimView(r.BlockedReason).empty() ? "Blocked in stub structure." : r.BlockedReason;
    }
  }
  blankAsEmpty(r.CompletionContextRefs);
  blankAsEmpty(r.LastCompletedAt);
  r.NeedsCleanup.clear();
  AppendStubRegistryRow(buffer, r);
}

/// The registry (first) and the upstream request ledger (second) the sync last found already synchronized. The
/// sync's result depends on these two files' bytes alone, so while both hold the same bytes a sync would write the
/// registry unchanged again and can stop at once.
KnownInputs& LastSynchronizedRegistry() {
  // One record per process, created on first use and lost at exit, so the first sync of a process
  // takes the full path.
  static KnownInputs record;
  return record;
}

}  // namespace

bool SyncCompletionMetadata(std::string& message) {
  const std::string path = StubRegistryPath();
  if (path.empty() || !FileExists(path)) {
    message = "No stub registry is available yet.";
    return false;
  }
  // Taken before the first read and held until return, so the comparison and the write rest on the
  // same registry state. Reading earlier could overwrite a change made by another lock holder.
  const StubRegistryLock lock;
  if (!lock.held()) {
    message = lock.refusal();
    return false;
  }
  const std::string bytes = ReadCsvFile(path);
  const ContentKey registryKey = ContentKeyOf(bytes);
  // The ledger is read once: its open requests and the key remembered below come from the same bytes.
  const std::string ledgerPath = UpstreamTodoPath();
  const std::string ledgerBytes = ReadCsvFile(ledgerPath);
  const ContentKey ledgerKey = ContentKeyOf(ledgerBytes);
  // Both keys must match: a changed ledger alone can turn NeedsRevisit to "Yes" in an unchanged
  // registry.
  if (LastSynchronizedRegistry().Holds(registryKey, ledgerKey)) {
    message = "Completion metadata synchronized.";
    return true;
  }
  const std::vector<std::string> rows = StubRegistryDataRows(RowsTextOf(bytes, path));
  const OpenUpstreamTodos todos(RowsTextOf(ledgerBytes, ledgerPath));
  std::string text = StubRegistryHeader() + "\r\n";
  text.reserve(text.size() + rows.size() * 256);
  int32_t ordinal = 1;
  // Indexes follow row order from 1 and replace the stored ones: rows holding 7, 7 and 2 become 1,
  // 2 and 3.
  for (const std::string& row : rows) AppendSyncedRow(text, row, ordinal++, todos);
  // Compares the whole file text, header and line ends included, so a difference in form alone
  // also leads to a rewrite.
  if (text == bytes) {
    // Already synchronized: the rewrite would write the same bytes.
    LastSynchronizedRegistry().Remember(registryKey, ledgerKey);
    message = "Completion metadata synchronized.";
    return true;
  }
  if (!WriteTextFileAtomic(path, text)) {
    message = "Could not write the stub registry.";
    return false;
  }
  // The keys are not remembered after a write. The next sync derives the rows again and records
  // them once it finds nothing left to change.
  message = "Completion metadata synchronized.";
  return true;
}

// Takes the completion values exactly as passed, without the merging, normalising or blocked
// handling of the sync; a caller must supply final values.
bool AppendCompletionRegistryRowAsIs(std::string& buffer, std::string_view row, int32_t completionIndex,
                                     std::string_view callerIds, std::string_view calleeIds,
                                     std::string_view completionState, std::string_view completionBlockedBy,
                                     int32_t overrideDepth, std::string_view contextRefs,
                                     std::string_view needsRevisit, std::string_view lastCompletedAt) {
  StubRegistryRow r = ParseStubRegistryRow(row);
  r.CompletionIndex = completionIndex;
  r.CallerIDs = callerIds;
  r.CalleeIDs = calleeIds;
  r.CompletionState = completionState;
  r.CompletionBlockedBy = completionBlockedBy;
  r.CompletionOverrideDepth = overrideDepth;
  r.CompletionContextRefs = contextRefs;
  r.NeedsRevisit = needsRevisit;
  r.LastCompletedAt = lastCompletedAt;
  r.NeedsCleanup.clear();
  return AppendStubRegistryRow(buffer, r);
}

// The first match in file order wins. The state is compared trimmed and in upper case, and the
// result is empty when no row is in work.
std::string FindInWorkStubId(std::string_view registryText) {
  for (const std::string& row : StubRegistryDataRows(registryText)) {
    if (UpperTrim(StubRegistryField(row, kCompletionStateColumn)) == "INWORK") {
      return Trim(StubRegistryField(row, kStubIdColumn));
    }
  }
  return {};
}

// The file name decides before the descriptive text, and in both the excluding words come first.
// "report_config.c" is no writer, because CONFIG is tested before REPORT. "features.c" matches
// neither list, so a purpose such as "Load data, write report" then makes the row a writer through
// WRITE.
bool ClassifyOutputOwner(std::string_view registryRow) {
  const std::string owner = UpperText(FileNameOf(StubRegistryField(registryRow, kOwnerFileColumn)));
  if (ContainsAny(owner, kOwnerFileNotWriter)) return false;
  if (ContainsAny(owner, kOwnerFileWriter)) return true;
  const std::string text = UpperText(StubRegistryField(registryRow, kStubNameColumn) + " " +
                                     StubRegistryField(registryRow, kPurposeSummaryColumn) + " " +
                                     StubRegistryField(registryRow, kInterfaceSummaryColumn));
  if (ContainsAny(text, kTextNotWriter)) return false;
  if (ContainsAny(text, kTextWriter)) return true;
  // Last resort when no listed word matched; as a substring test it also accepts "PROFILE".
  return text.find("FILE") != std::string::npos;
}

// A registry without rows counts as not done. Each row needs both a done completion state and
// ImplementationReady "Yes" in any case; the first row lacking either ends the check.
bool AllCompletionTargetsDone() {
  const std::vector<std::string> rows = ReadStubRegistryDataRows();
  if (rows.empty()) return false;
  for (const std::string& row : rows) {
    if (!IsCompletionDone(StubRegistryField(row, kCompletionStateColumn))) return false;
    if (UpperTrim(StubRegistryField(row, kImplementationReadyColumn)) != "YES") return false;
  }
  return true;
}

}  // namespace velmaris
