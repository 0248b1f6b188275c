#include "stubs/completion_metadata.h"

#include <array>
#include <vector>

#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/stub_registry.h"
#include "stubs/stub_registry_lock.h"
#include "stubs/upstream_todo.h"

namespace velmaris {
namespace {

constexpr std::array<std::string_view, 9> kOwnerFileNotWriter = {"LOAD",  "CONFIG",  "PARSE", "PARAM",  "DERIVE",
                                                                 "SCORE", "VALIDAT", "CALC",  "COMPUTE"};
constexpr std::array<std::string_view, 5> kOwnerFileWriter = {"WRITE", "WRITER", "OUTPUT", "REPORT", "RESULT"};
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

// The completion columns of one row, as the sync derives them from what the row holds.
std::string SyncedRow(const std::string& row, int32_t ordinal, const OpenUpstreamTodos& todos) {
  const std::vector<std::string> f = SplitFields(row, ',');
  auto field = [&f](int n) { return n <= static_cast<int>(f.size()) ? f[n - 1] : std::string(); };
  auto blankAsEmpty = [](std::string value) { return TrimView(value).empty() ? std::string() : value; };

  const std::string callers = IdListMerge(blankAsEmpty(field(kCallerIdsColumn)), field(kParentIdColumn));
  const std::string callees = IdListMerge(blankAsEmpty(field(kCalleeIdsColumn)), field(kChildIdsColumn));
  std::string state = NormalizeCompletionState(field(kCompletionStateColumn));
  std::string blockedBy = blankAsEmpty(field(kCompletionBlockedByColumn));
  const int32_t depth = RoundedNumber(field(kCompletionOverrideDepthColumn));
  std::string revisit = NormalizeYesNo(field(kNeedsRevisitColumn), "No");
  if (todos.HasAny(field(kStubIdColumn))) revisit = "Yes";
  if (UpperTrim(field(kLifecycleStateColumn)) == "BLOCKED") {
    state = "Blocked";
    if (blockedBy.empty()) {
      blockedBy = TrimView(field(kBlockedReasonColumn)).empty() ? "Blocked in stub structure."
                                                                : field(kBlockedReasonColumn);
    }
  }
  std::string out;
  AppendCompletionRegistryRowAsIs(out, row, ordinal, callers, callees, state, blockedBy, depth,
                                  blankAsEmpty(field(kCompletionContextRefsColumn)), revisit,
                                  blankAsEmpty(field(kLastCompletedAtColumn)));
  return out;
}

}  // namespace

bool SyncCompletionMetadata(std::string& message) {
  const std::string path = StubRegistryPath();
  if (path.empty() || !FileExists(path)) {
    message = "No stub registry is available yet.";
    return false;
  }
  const StubRegistryLock lock;
  if (!lock.held()) {
    message = kStubRegistryBusyMessage;
    return false;
  }
  const std::vector<std::string> rows = StubRegistryDataRows(ReadTextFile(path));
  const OpenUpstreamTodos todos;
  std::string text = StubRegistryHeader() + "\r\n";
  text.reserve(text.size() + rows.size() * 256);
  int32_t ordinal = 1;
  for (const std::string& row : rows) text += SyncedRow(row, ordinal++, todos);
  if (!WriteTextFileAtomic(path, text)) {
    message = "Could not write the stub registry.";
    return false;
  }
  message = "Completion metadata synchronized.";
  return true;
}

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

std::string FindInWorkStubId(std::string_view registryText) {
  for (const std::string& row : StubRegistryDataRows(registryText)) {
    if (UpperTrim(StubRegistryField(row, kCompletionStateColumn)) == "INWORK") {
      return Trim(StubRegistryField(row, kStubIdColumn));
    }
  }
  return {};
}

bool ClassifyOutputOwner(std::string_view registryRow) {
  const std::string owner = UpperText(FileNameOf(StubRegistryField(registryRow, kOwnerFileColumn)));
  if (ContainsAny(owner, kOwnerFileNotWriter)) return false;
  if (ContainsAny(owner, kOwnerFileWriter)) return true;
  const std::string text = UpperText(StubRegistryField(registryRow, kStubNameColumn) + " " +
                                     StubRegistryField(registryRow, kPurposeSummaryColumn) + " " +
                                     StubRegistryField(registryRow, kInterfaceSummaryColumn));
  if (ContainsAny(text, kTextNotWriter)) return false;
  if (ContainsAny(text, kTextWriter)) return true;
  return text.find("FILE") != std::string::npos;
}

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
