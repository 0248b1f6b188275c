#pragma once

#include <string_view>

namespace velmaris {

/// Header line of the stub registry `31_StubRegistry/31_00_Stub_Registry.csv` (30 columns).
inline constexpr std::string_view kStubRegistryHeader =
    "StubID,StubName,StubType,ParentID,OwnerFile,NodeRole,LifecycleState,CompletenessState,QaState,NeedsSplit,"
    "RoundCreated,RoundAssigned,RoundFinalized,ImplementationReady,CoverageRefs,EstimatedSize,PurposeSummary,"
    "InterfaceSummary,BlockedReason,ChildIDs,CompletionIndex,CallerIDs,CalleeIDs,CompletionState,"
    "CompletionBlockedBy,CompletionOverrideDepth,CompletionContextRefs,NeedsRevisit,LastCompletedAt,NeedsCleanup";

/// Header line of the upstream change-request ledger `34_UpstreamTodo/34_00_Upstream_Todo.csv`.
inline constexpr std::string_view kUpstreamTodoHeader =
    "TodoID,TargetStubID,SourceStubID,RoundCreated,ChangeType,RequestedChange,Reason,Status";

/// Header line of the target coverage matrix `33_Coverage/33_00_Target_Coverage.csv`.
inline constexpr std::string_view kTargetCoverageHeader =
    "CoverageID,ItemType,SourceArtifact,ItemName,ApprovalState,MappedStubIDs,CoverageStatus,Notes";

}  // namespace velmaris
