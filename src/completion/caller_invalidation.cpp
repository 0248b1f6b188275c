/*
 * Changes completion state in bulk by rewriting whole CSV files. Both registry operations follow
 * one path: take the registry lock, index the rows, rebuild the full text with a callback that
 * edits the matching rows, replace the file atomically, then refresh the dossiers and the rendered
 * source. Invalidation first walks the caller links to find whom a change reaches, and also leaves
 * ledger rows and a bumped project version. The upstream requests live in a ledger of their own,
 * which is rewritten in the same whole-file way.
 */
#include "completion/caller_invalidation.h"

#include <functional>
#include <unordered_set>
#include <vector>

#include "completion/completion_workspace.h"
#include "completion/target_selection.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/supervisor_runtime.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/quoted_csv.h"
#include "stubs/source_tree.h"
#include "stubs/stub_dossier_sync.h"
#include "stubs/stub_registry.h"
#include "stubs/stub_registry_lock.h"

namespace velmaris {
namespace {

std::string Field(std::string_view row, int n) { return StubRegistryField(row, n); }

/// The registry rebuilt with every row through `change` (state, blocked-by and revisit flag may change),
/// the other completion fields kept.
struct RowCompletion {
  std::string state;
  std::string blockedBy;
  std::string revisit;
};

// Runs `change` once per row in file order, after state and revisit flag have been normalized, so
// a callback compares known spellings. Only the three members of RowCompletion can be altered by
// it. The result is just text; the caller has to write it while still holding the lock.
std::string RebuiltRegistry(const StubRegistryIndex& index,
                            const std::function<void(std::string_view row, RowCompletion&)>& change) {
  std::string text = StubRegistryHeader() + "\r\n";
  text.reserve(index.rows().size() * 256);
  for (const std::string& row : index.rows()) {
    RowCompletion c{NormalizeCompletionState(StubRegistryFieldOr(row, kCompletionStateColumn, "NotStarted")),
                    Field(row, kCompletionBlockedByColumn), NormalizeYesNo(Field(row, kNeedsRevisitColumn), "No")};
    change(row, c);
    AppendCompletionRegistryRow(index, text, row, RoundedNumber(StubRegistryFieldOr(row, kCompletionIndexColumn, "0")),
                                Field(row, kCallerIdsColumn), Field(row, kCalleeIdsColumn), c.state, c.blockedBy,
                                RoundedNumber(StubRegistryFieldOr(row, kCompletionOverrideDepthColumn, "0")),
                                Field(row, kCompletionContextRefsColumn), c.revisit, Field(row, kLastCompletedAtColumn));
  }
  return text;
}

void AppendInvalidationRow(int32_t version, std::string_view source, std::string_view caller,
                           std::string_view reason) {
  if (!EnsureInvalidationLog()) return;
  AppendText(InvalidationLogPath(), CsvQuoteField(std::to_string(version)) + "," + CsvQuoteField(TimeStampText()) +
                                        "," + CsvQuoteField(source) + "," + CsvQuoteField(caller) + "," +
                                        CsvQuoteField(reason));
}

}  // namespace

std::string InvalidationLogHeader() { return "ProjectVersion,Timestamp,SourceStubID,AffectedCallerID,Reason"; }

bool EnsureInvalidationLog() {
  const std::string path = InvalidationLogPath();
  if (path.empty()) return false;
  MakeFolderTree(ParentFolder(path));
  if (!FileExists(path)) return WriteTextFileAtomic(path, InvalidationLogHeader() + "\r\n");
  return true;
}

bool InvalidateCompletedCallers(std::string_view sourceStubId, std::string_view reason) {
  const std::string path = StubRegistryPath();
  const std::string source = Trim(sourceStubId);
  if (path.empty() || !FileExists(path) || source.empty()) return false;
  // Held to the end of the function, so no other holder of the lock can change the registry
  // between the read here and the write below.
  const StubRegistryLock lock;
  if (!lock.held()) return false;
  const StubRegistryIndex index(ReadStubRegistryDataRows());
  // Breadth-first over the callers; each stub is visited once, so a caller cycle ends.
  std::vector<std::string> work = {source};
  // Ids are kept in upper case so that s000002 and S000002 count as one. The source is in the set
  // from the start: if A is called by B and B by A, B is queued once and A not again.
  std::unordered_set<std::string> visited = {UpperText(source)};
  // Indexed on purpose: the body appends to `work`, which could invalidate the iterators of a
  // range-based loop.
  for (size_t i = 0; i < work.size(); ++i) {
    const std::string* row = index.Find(work[i]);
    if (row == nullptr) continue;
    for (const std::string& item : SplitFields(Field(*row, kCallerIdsColumn), ';')) {
      const std::string caller = Trim(item);
      if (!caller.empty() && visited.insert(UpperText(caller)).second) work.push_back(caller);
    }
  }
  // Read before the bump below, so the ledger rows carry the version in force when the callers
  // were invalidated.
  const int32_t version = ReadProjectVersion();
  int affected = 0;
  const std::string text = RebuiltRegistry(index, [&](std::string_view row, RowCompletion& c) {
    const std::string id = Trim(Field(row, kStubIdColumn));
    // The source is in the visited set only to stop the walk; the changed stub itself is not
    // marked.
    if (visited.count(UpperText(id)) == 0 || SameTextIgnoringCase(id, source)) return;
    // A caller not yet done keeps its state, but still gets the revisit flag and a ledger row.
    if (IsCompletionDone(c.state)) c.state = "Completed";
    c.revisit = "Yes";
    AppendInvalidationRow(version, source, id, reason);
    ++affected;
  });
  if (!WriteTextFileAtomic(path, text)) return false;
  if (affected > 0) {
    BumpProjectVersion("Invalidated completed callers after " + source + ".");
    SyncStubDossiers();
    std::string message;
    RenderStubSourceTree(message);
  }
  return true;
}

bool MarkCompletionBlocked(std::string_view blockedIdList, std::string_view reason, std::string& message) {
  const std::string path = StubRegistryPath();
  // Without a registry there is nothing to mark, yet the blocked message is still given and the
  // result is true.
  if (!path.empty() && FileExists(path)) {
    const StubRegistryLock lock;
    if (!lock.held()) {
      message = lock.refusal();
      return false;
    }
    const StubRegistryIndex index(ReadStubRegistryDataRows());
    const std::string text = RebuiltRegistry(index, [&](std::string_view row, RowCompletion& c) {
      if (!IdListContains(blockedIdList, Field(row, kStubIdColumn))) return;
      c.state = "Blocked";
      c.blockedBy = reason;
    });
    if (!WriteTextFileAtomic(path, text)) {
      message = "Could not write the stub registry.";
      return false;
    }
    SyncStubDossiers();
    std::string rendered;
    RenderStubSourceTree(rendered);
  }
  message = "Completion blocked: " + std::string(reason);
  return true;
}

bool CloseUpstreamTodos(std::string_view targetStubId, std::string_view newStatus) {
  const std::string path = UpstreamTodoPath();
  if (path.empty() || !FileExists(path)) return true;
  std::string text = UpstreamTodoHeader() + "\r\n";
  const std::vector<std::string> lines = SplitLines(ReadTextFile(path));
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string line = TrimLine(lines[i]);
    if (line.empty()) continue;
    std::vector<std::string> fields = SplitFields(line, ',');
    // Gives short rows empty fields so that fields[7], the status, exists; fields[1] holds the
    // target's id.
    fields.resize(8);
    if (SameTextIgnoringCase(fields[1], targetStubId) && UpperTrim(fields[7]) != "CLOSED") {
      fields[7] = std::string(newStatus);
    }
    for (size_t f = 0; f < fields.size(); ++f) {
      if (f > 0) text += ',';
      text += CsvSafeText(fields[f]);
    }
    text += "\r\n";
  }
  return WriteTextFileAtomic(path, text);
}

}  // namespace velmaris
