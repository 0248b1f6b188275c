#include "rounds/stub_dossier_sync.h"

#include <string>

#include "foundation/text_helpers.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "stubs/upstream_todo.h"

namespace velmaris {

bool SyncStubDossiers() {
  const OpenUpstreamTodos todos;
  for (const std::string& line : ReadStubRegistryDataRows()) {
    const StubRegistryRow row = ParseStubRegistryRow(line);
    StubDossierValues values;
    values.StubID = row.StubID;
    values.StubName = row.StubName;
    values.StubType = row.StubType;
    values.ParentID = row.ParentID;
    values.OwnerFile = row.OwnerFile;
    values.NodeRole = row.NodeRole;
    values.LifecycleState = row.LifecycleState;
    values.CompletenessState = row.CompletenessState;
    values.QaState = row.QaState;
    values.ImplementationReady = row.ImplementationReady;
    values.EstimatedSize = row.EstimatedSize;
    values.CoverageRefs = row.CoverageRefs;
    values.Purpose = row.PurposeSummary;
    values.Interface = row.InterfaceSummary;
    values.Dependencies = "- Coverage refs: " + row.CoverageRefs + "\r\n";
    values.CallerCalleeNotes = "- Parent: " + (row.ParentID.empty() ? std::string("(root)") : row.ParentID) + "\r\n";
    values.SplitNotes = "- Node role: " + row.NodeRole + "\r\n- Needs revisit: " +
                        (Trim(row.NeedsRevisit).empty() ? std::string("No") : row.NeedsRevisit) + "\r\n";
    values.QaNotes = "- QA state: " + row.QaState + "\r\n";
    if (!Trim(row.BlockedReason).empty()) values.QaNotes += "- Blocked reason: " + row.BlockedReason + "\r\n";
    values.ImplementationGuidance = "- Keep source stub comments aligned with this dossier.\r\n";
    if (UpperTrim(row.NeedsRevisit) == "YES") {
      values.ImplementationGuidance += "- This stub was reopened by board rework and needs a fresh pass.\r\n";
    }
    values.ChildIDs = row.ChildIDs;
    values.BlockedReason = row.BlockedReason;
    values.CompletionIndex = row.CompletionIndex;
    values.CallerIDs = row.CallerIDs;
    values.CalleeIDs = row.CalleeIDs;
    values.CompletionState = row.CompletionState;
    values.CompletionBlockedBy = row.CompletionBlockedBy;
    values.CompletionOverrideDepth = row.CompletionOverrideDepth;
    values.CompletionContextRefs = row.CompletionContextRefs;
    values.NeedsRevisit = row.NeedsRevisit;
    values.LastCompletedAt = row.LastCompletedAt;
    WriteStubDossier(values, todos);
  }
  return true;
}

}  // namespace velmaris
