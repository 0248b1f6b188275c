/*
 * Answers the completion stage's questions over the stub registry, whose rows are comma-separated
 * and hold ";"-lists of ids in some columns. SelectMasterListTarget picks a workable row whose
 * callees are all done, and ResolveCompletionTarget climbs from such a master id to leaf callers
 * that still need work. Both rest on NeedsWork, which combines a row's state, its NeedsRevisit
 * column and the open upstream requests held by CompletionRegistry. The ordering and filtering
 * helpers build their results with IdSet, so those lists are free of duplicates. Overloads that
 * take registry text build an index for one call and forward to the indexed version.
 */
#include "completion/target_selection.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <vector>

#include "foundation/cli_run_records.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/completion_metadata.h"

namespace velmaris {
namespace {

/// The non-blank items of a ";"-list, trimmed.
std::vector<std::string> IdItems(std::string_view list) {
  std::vector<std::string> items;
  for (const std::string& item : SplitFields(list, ';')) {
    std::string id = Trim(item);
    if (!id.empty()) items.push_back(std::move(id));
  }
  return items;
}

/// Collects ids without duplicates (trimmed, any case), in the order they were added.
class IdSet {
 public:
  // Ids are compared in upper case and trimmed but stored as passed, so the first spelling stays:
  // after "S000002", adding "s000002" returns false and leaves the list as it was.
  bool Add(const std::string& id) {
    if (!seen_.insert(UpperTrim(id)).second) return false;
    if (!list_.empty()) list_ += ';';
    list_ += id;
    return true;
  }
  bool Has(std::string_view id) const { return seen_.count(UpperTrim(id)) != 0; }
  const std::string& list() const { return list_; }

 private:
  std::unordered_set<std::string> seen_;
  std::string list_;
};

std::string Field(std::string_view row, int n) { return StubRegistryField(row, n); }

// The result is a view of one of the two arguments, untrimmed, so the text behind both must
// outlive it.
std::string_view OrDefault(std::string_view field, std::string_view fallback) {
  return TrimView(field).empty() ? fallback : field;
}

std::string StateOf(std::string_view row) {
  return NormalizeCompletionState(StubRegistryFieldOr(row, kCompletionStateColumn, "NotStarted"));
}

/// The columns of one registry row as views, split in one pass (missing columns are empty), for loops that read
/// several columns of every row.
class RowFields {
 public:
  // The fields point into the row's own buffer, so the row must outlive this object. For "a,b"
  // column 1 is "a", column 2 is "b" and the rest stay empty; text after the last known column is
  // dropped.
  explicit RowFields(std::string_view row) {
    size_t begin = 0;
    for (std::string_view& field : fields_) {
      const size_t end = row.find(',', begin);
      field = row.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
      if (end == std::string_view::npos) break;
      begin = end + 1;
    }
  }
  // Columns count from 1 and are not range-checked, so only the registry's column constants belong
  // here.
  std::string_view operator[](int column) const { return fields_[static_cast<size_t>(column - 1)]; }

 private:
  std::array<std::string_view, kStubRegistryColumnCount> fields_{};
};

/// NeedsCompletionWork over the row's state, NeedsRevisit and StubID.
bool NeedsWork(const CompletionRegistry& registry, const std::string& state, std::string_view revisitField,
               std::string_view id) {
  std::string revisit = NormalizeYesNo(OrDefault(revisitField, "No"), "No");
  // Under test providers a done state settles the answer before the revisit mark and the upstream
  // requests are looked at, so neither reopens a done stub in such a run.
  if (CurrentCliRun().UseTestProviders != 0 && IsCompletionDone(state)) return false;
  // An open upstream request overrides a "No" in the column, which gives even a done stub work
  // again.
  if (registry.todos().HasAny(id)) revisit = "Yes";
  if (revisit == "Yes") return true;
  return !IsCompletionDone(state);
}

enum class CalleeCheck { Complete, Missing, Open };

/// Walks the callee list in order; the first callee without a row (Missing), or neither ignored nor done (Open),
/// ends the walk and is named in `callee`. `isDone` answers for a callee's registry row.
template <typename IsDone>
CalleeCheck CheckCallees(const CompletionRegistry& registry, std::string_view callees, std::string_view ignoreList,
                         const IsDone& isDone, std::string& callee) {
  for (std::string& item : IdItems(callees)) {
    const std::string* row = registry.Row(item);
    // The row is looked up before the ignore list counts, so an ignored callee without a row still
    // ends the walk as Missing. `callee` is written only on failure and keeps its old text when
    // all are complete.
    if (row == nullptr || (!IdListContains(ignoreList, item) && !isDone(*row))) {
      const CalleeCheck result = row == nullptr ? CalleeCheck::Missing : CalleeCheck::Open;
      callee = std::move(item);
      return result;
    }
  }
  return CalleeCheck::Complete;
}

bool IsLeaf(std::string_view row) { return TrimView(Field(row, kChildIdsColumn)).empty(); }

// An id without a row gets the same 999999 that serves as the column's fallback, so callers cannot
// tell the two cases apart and treat both as having no index.
int32_t IndexOf(const CompletionRegistry& registry, std::string_view id) {
  const std::string* row = registry.Row(id);
  if (row == nullptr) return kMissingCompletionIndex;
  return RoundedNumber(StubRegistryFieldOr(*row, kCompletionIndexColumn, "999999"));
}

std::string NameOf(const CompletionRegistry& registry, std::string_view id) {
  const std::string* row = registry.Row(id);
  return row == nullptr ? std::string() : Field(*row, kStubNameColumn);
}

}  // namespace

CompletionRegistry::CompletionRegistry(std::string_view registryText)
    : index_(StubRegistryDataRows(registryText)) {}

bool NeedsCompletionWork(std::string_view registryRow) {
  // NeedsWork asks the registry only for upstream requests, never for other rows, so an empty text
  // is enough. The ledger is read on each call; loops should keep one CompletionRegistry and use
  // the other overload.
  return NeedsCompletionWork(CompletionRegistry(std::string_view()), registryRow);
}

bool NeedsCompletionWork(const CompletionRegistry& registry, std::string_view registryRow) {
  const RowFields f(registryRow);
  return NeedsWork(registry, StateOf(registryRow), f[kNeedsRevisitColumn], f[kStubIdColumn]);
}

bool CalleesComplete(std::string_view registryText, std::string_view registryRow, std::string_view ignoreList,
                     std::string& message) {
  return CalleesComplete(CompletionRegistry(registryText), registryRow, ignoreList, message);
}

bool CalleesComplete(const CompletionRegistry& registry, std::string_view registryRow, std::string_view ignoreList,
                     std::string& message) {
  // Cleared first, so a true result leaves an empty message whatever the caller passed in.
  message.clear();
  std::string callee;
  const auto isDone = [](const std::string& row) { return IsCompletionDone(StateOf(row)); };
  switch (CheckCallees(registry, Field(registryRow, kCalleeIdsColumn), ignoreList, isDone, callee)) {
    case CalleeCheck::Missing:
      message = "Missing callee " + callee + " for " + Field(registryRow, kStubIdColumn) + ".";
      return false;
    case CalleeCheck::Open: message = "Callee " + callee + " is not complete."; return false;
    case CalleeCheck::Complete: break;
  }
  return true;
}

std::string SelectMasterListTarget(std::string_view registryText) {
  return SelectMasterListTarget(CompletionRegistry(registryText));
}

// Makes one pass over the rows and keeps the best candidate so far. Any workable leaf beats any
// row with children, then the lower completion index wins, then the smaller id in upper case. The
// result is empty when no row qualifies.
std::string SelectMasterListTarget(const CompletionRegistry& registry) {
  const std::vector<std::string>& rows = registry.rows();
  // Each row's state once, and whether it is done: callees look theirs up again and again.
  std::vector<std::string> states;
  std::vector<char> done;
  states.reserve(rows.size());
  done.reserve(rows.size());
  for (const std::string& row : rows) {
    states.push_back(StateOf(row));
    done.push_back(IsCompletionDone(states.back()) ? 1 : 0);
  }
  // Turns the row's address into its position, so it accepts only references to elements of
  // `rows`, never a copy of a row. CheckCallees meets this by passing on what registry.Row
  // returned.
  const auto isDone = [&rows, &done](const std::string& row) { return done[static_cast<size_t>(&row - rows.data())] != 0; };
  std::string best;
  std::string bestUpper;
  double bestIndex = kMissingCompletionIndex;
  bool leafChosen = false;
  std::string callee;
  for (size_t i = 0; i < rows.size(); ++i) {
    const RowFields f(rows[i]);
    // A blocked row is skipped even when it is marked for a revisit or has an open upstream
    // request.
    if (states[i] == "Blocked" || !NeedsWork(registry, states[i], f[kNeedsRevisitColumn], f[kStubIdColumn]) ||
        CheckCallees(registry, f[kCalleeIdsColumn], "", isDone, callee) != CalleeCheck::Complete) {
      continue;
    }
    const double index = NumberValue(OrDefault(f[kCompletionIndexColumn], "999999"));
    const std::string id = Trim(f[kStubIdColumn]);
    const std::string upper = UpperText(id);
    // A tie needs an earlier candidate to beat. While `best` is empty an index of 999999 does not
    // win, so a row with children and no index is never chosen; a leaf without one still can be,
    // through the first-leaf case below.
    const bool wins = index < bestIndex || (index == bestIndex && !best.empty() && upper < bestUpper);
    if (TrimView(f[kChildIdsColumn]).empty()) {
      // The first workable leaf replaces a row with children whatever their indexes: with a parent
      // at 3 already chosen, a leaf at 40 takes its place. From then on only a leaf that wins the
      // comparison replaces it.
      if (!leafChosen || wins) {
        best = id;
        bestUpper = upper;
        bestIndex = index;
        leafChosen = true;
      }
    } else if (!leafChosen && wins) {
      best = id;
      bestUpper = upper;
      bestIndex = index;
    }
  }
  return best;
}

// Climbs from the master to the first caller, by completion index, that is a leaf and needs work,
// and repeats from there until no caller qualifies. If master S000005 has such a caller S000009,
// whose own callers are settled, then activeId is S000009, depth is 1 and callerChain is
// "S000009;S000005". On failure callerChain and deferralReason stay empty, while activeId and
// depth show how far the climb got.
bool ResolveCompletionTarget(const CompletionRegistry& registry, std::string_view masterId,
                             CompletionResolution& result) {
  result = CompletionResolution{};
  const std::string master(masterId);
  result.activeId = master;
  result.contextRefs = SettledCallers(registry, master);
  std::string current = master;
  std::string chain = master;
  IdSet visited;
  while (true) {
    // If A and B are leaves that call each other and both need work, the climb goes A, B and back
    // to A, and stops here with "A;B" as the blocked list. Without this check the loop would not
    // end.
    if (visited.Has(current)) {
      result.blockedList = visited.list();
      result.message = "Completion caller cycle detected while resolving " + master + ".";
      return false;
    }
    visited.Add(current);
    const std::string* row = registry.Row(current);
    if (row == nullptr) {
      result.blockedList = IdListAdd(result.blockedList, current);
      result.message = "Missing registry row for " + current + ".";
      return false;
    }
    std::string next;
    // The ordering drops ids without a row or an index, which is why the row pointers below are
    // used without a null check.
    for (const std::string& caller : IdItems(OrderIdsByCompletionIndex(registry, Field(*row, kCallerIdsColumn)))) {
      const std::string* callerRow = registry.Row(caller);
      // Only callers ahead of the chosen one are examined. With a workable leaf at index 4 and a
      // blocked caller at 7, the loop breaks at 4 and the block does not stop the resolution.
      if (UpperTrim(Field(*callerRow, kCompletionStateColumn)) == "BLOCKED") {
        result.blockedList = IdListAdd(result.blockedList, caller);
        result.message = "Caller " + caller + " is blocked: " + Field(*callerRow, kCompletionBlockedByColumn);
        return false;
      }
      if (IsLeaf(*callerRow) && NeedsCompletionWork(registry, *callerRow)) {
        next = caller;
        break;
      }
      // Callers with children land here even when they still need work, so contextRefs can hold
      // more than settled callers.
      result.contextRefs = IdListAdd(result.contextRefs, caller);
    }
    if (next.empty()) break;
    result.activeId = next;
    current = next;
    chain += ";" + next;
    ++result.depth;
  }
  // The chain was collected from the master upward; reversed, it starts with the caller to
  // complete first and ends with the master.
  result.callerChain = IdListReversed(chain);
  if (!SameTextIgnoringCase(result.activeId, master)) {
    result.deferralReason = "Master target " + master + " is deferred until caller " + result.activeId +
                            " and its upstream chain are completed first.";
  }
  return true;
}

std::string SettledCallers(const CompletionRegistry& registry, std::string_view stubId) {
  const std::string* row = registry.Row(stubId);
  if (row == nullptr) return {};
  IdSet settled;
  for (const std::string& caller : IdItems(OrderIdsByCompletionIndex(registry, Field(*row, kCallerIdsColumn)))) {
    // The ordered list holds only ids that have a row, so the lookup can be dereferenced. Callers
    // without an index are left out for the same reason, even if they are done.
    if (!NeedsCompletionWork(registry, *registry.Row(caller))) settled.Add(caller);
  }
  return settled.list();
}

std::string CallerChainText(std::string_view registryText, std::string_view idList) {
  return CallerChainText(CompletionRegistry(registryText), idList);
}

// Gives text such as "S000002 Parse -> S000001 Main". An id without a row is still shown, with an
// empty name after it.
std::string CallerChainText(const CompletionRegistry& registry, std::string_view idList) {
  std::string text;
  for (const std::string& id : IdItems(idList)) {
    if (!text.empty()) text += " -> ";
    text += id + " " + NameOf(registry, id);
  }
  return TrimView(text).empty() ? std::string("(none)") : text;
}

std::string OrderIdsByCompletionIndex(std::string_view registryText, std::string_view idList) {
  return OrderIdsByCompletionIndex(CompletionRegistry(registryText), idList);
}

// Sorts the ids by index and leaves out those without a row or with an index of 999999 or more.
// For A, B and C at 7, 3 and 3 the result is "B;C;A", because the stable sort keeps equal indexes
// in the order given.
std::string OrderIdsByCompletionIndex(const CompletionRegistry& registry, std::string_view idList) {
  struct Item {
    int32_t index;
    std::string id;
  };
  std::vector<Item> items;
  for (std::string& id : IdItems(idList)) {
    const int32_t index = IndexOf(registry, id);
    if (index < kMissingCompletionIndex) items.push_back({index, std::move(id)});
  }
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.index < b.index; });
  IdSet ordered;
  for (const Item& item : items) ordered.Add(item.id);
  return ordered.list();
}

std::string ExistingIdsOnly(std::string_view registryText, std::string_view idList) {
  return ExistingIdsOnly(StubRegistryIndex(StubRegistryDataRows(registryText)), idList);
}

// Keeps the order and spelling of the given list, not those of the registry.
std::string ExistingIdsOnly(const StubRegistryIndex& index, std::string_view idList) {
  IdSet existing;
  for (const std::string& id : IdItems(idList)) {
    if (index.Find(id) != nullptr) existing.Add(id);
  }
  return existing.list();
}

std::string IdListReversed(std::string_view idList) {
  std::vector<std::string> items = IdItems(idList);
  std::reverse(items.begin(), items.end());
  // Duplicates are dropped after the reversal, so the last occurrence in the input decides an id's
  // place: "A;B;C;A" becomes "A;C;B".
  IdSet reversed;
  for (const std::string& id : items) reversed.Add(id);
  return reversed.list();
}

int32_t StubCompletionIndex(std::string_view registryText, std::string_view stubId) {
  return IndexOf(CompletionRegistry(registryText), stubId);
}

// Goes by registry order and state alone: the completion index, callees, revisit marks and
// upstream requests play no part. Blocked rows are passed over, and the result is empty when
// nothing is left.
std::string FindFirstUnfinishedStub(std::string_view registryText) {
  for (const std::string& row : StubRegistryDataRows(registryText)) {
    const std::string state = StateOf(row);
    if (state != "Blocked" && !IsCompletionDone(state)) return Trim(Field(row, kStubIdColumn));
  }
  return {};
}

bool AppendCompletionRegistryRow(const StubRegistryIndex& index, std::string& registryText,
                                 std::string_view registryRow, int32_t completionIndex, std::string_view callerIds,
                                 std::string_view calleeIds, std::string_view completionState,
                                 std::string_view completionBlockedBy, int32_t overrideDepth,
                                 std::string_view contextRefs, std::string_view needsRevisit,
                                 std::string_view lastCompletedAt) {
  // The row with its ChildIDs filtered, then the completion fields as given (callees filtered as well).
  StubRegistryRow row = ParseStubRegistryRow(registryRow);
  row.ChildIDs = ExistingIdsOnly(index, row.ChildIDs);
  std::string filtered;
  AppendStubRegistryRow(filtered, row);
  // Only the children and callees are filtered; callerIds and contextRefs are passed on as given,
  // so a caller that needs them limited to existing stubs must do that first.
  return AppendCompletionRegistryRowAsIs(registryText, StripTrailingNewlines(filtered), completionIndex, callerIds,
                                         ExistingIdsOnly(index, calleeIds), completionState, completionBlockedBy,
                                         overrideDepth, contextRefs, needsRevisit, lastCompletedAt);
}

}  // namespace velmaris
