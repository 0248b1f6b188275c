#pragma once
// Which completion target comes next: the master-list target (the best stub whose callees are all done), the
// caller-first resolution that may defer it to a caller that needs work first, the small registry queries of
// the completion stage and the registry row writer that rebuilds a row with new completion fields.
//
// Every function taking a registry text indexes it once; `CompletionRegistry` is that index with the open
// upstream requests, for callers that ask many questions of one registry.

#include <cstdint>
#include <string>
#include <string_view>

#include "stubs/stub_registry.h"
#include "stubs/upstream_todo.h"

namespace velmaris {

/// The index value of a stub without one.
inline constexpr int32_t kMissingCompletionIndex = 999999;

/// A registry text indexed by StubID, with the open upstream requests read once.
class CompletionRegistry {
 public:
  /// Indexes the text and reads the open project's upstream request ledger.
  explicit CompletionRegistry(std::string_view registryText);
  const StubRegistryIndex& index() const { return index_; }
  const std::vector<std::string>& rows() const { return index_.rows(); }
  const std::string* Row(std::string_view id) const { return index_.Find(id); }
  const OpenUpstreamTodos& todos() const { return todos_; }

 private:
  StubRegistryIndex index_;
  OpenUpstreamTodos todos_;
};

/// Result of ResolveCompletionTarget.
struct CompletionResolution {
  std::string activeId;
  std::string deferralReason;
  std::string callerChain;
  std::string contextRefs;
  std::string blockedList;
  std::string message;
  int32_t depth = 0;
};

bool NeedsCompletionWork(std::string_view registryRow);
bool NeedsCompletionWork(const CompletionRegistry& registry, std::string_view registryRow);
/// True when every callee of the row is done or ignored; else false with "Missing callee X for Y." or
/// "Callee X is not complete.".
bool CalleesComplete(std::string_view registryText, std::string_view registryRow, std::string_view ignoreList,
                     std::string& message);
bool CalleesComplete(const CompletionRegistry& registry, std::string_view registryRow, std::string_view ignoreList,
                     std::string& message);

std::string SelectMasterListTarget(std::string_view registryText);
std::string SelectMasterListTarget(const CompletionRegistry& registry);

bool ResolveCompletionTarget(const CompletionRegistry& registry, std::string_view masterId,
                             CompletionResolution& result);

std::string SettledCallers(const CompletionRegistry& registry, std::string_view stubId);
std::string CallerChainText(std::string_view registryText, std::string_view idList);
std::string CallerChainText(const CompletionRegistry& registry, std::string_view idList);
std::string OrderIdsByCompletionIndex(std::string_view registryText, std::string_view idList);
std::string OrderIdsByCompletionIndex(const CompletionRegistry& registry, std::string_view idList);
std::string ExistingIdsOnly(std::string_view registryText, std::string_view idList);
std::string ExistingIdsOnly(const StubRegistryIndex& index, std::string_view idList);
std::string IdListReversed(std::string_view idList);
int32_t StubCompletionIndex(std::string_view registryText, std::string_view stubId);
std::string FindFirstUnfinishedStub(std::string_view registryText);

/// Appends the row rebuilt with the completion fields: columns 1 to 19 kept, ChildIDs and the callees filtered
/// to stubs of the registry's index, NeedsCleanup emptied. Always true.
bool AppendCompletionRegistryRow(const StubRegistryIndex& index, std::string& registryText,
                                 std::string_view registryRow, int32_t completionIndex, std::string_view callerIds,
                                 std::string_view calleeIds, std::string_view completionState,
                                 std::string_view completionBlockedBy, int32_t overrideDepth,
                                 std::string_view contextRefs, std::string_view needsRevisit,
                                 std::string_view lastCompletedAt);

}  // namespace velmaris
