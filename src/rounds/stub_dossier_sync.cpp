/*
 * Rewrites each stub's dossier from its registry row, so that the dossiers follow the registry;
 * outside test-provider mode, board rework is applied first and the rows are read after it.
 */
#include "rounds/stub_dossier_sync.h"

#include <string>

#include "foundation/cli_run_records.h"
#include "foundation/text_helpers.h"
#include "rounds/board_stub_rework.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "stubs/upstream_todo.h"

namespace velmaris {
namespace {

// A row without a parent shows "(root)" and a blank NeedsRevisit shows "No", so neither line ends
// right after its label.
StubDossierNotes DossierNotes(const StubRegistryRow& row) {
  StubDossierNotes notes;
  notes.Dependencies = "- Coverage refs: " + row.CoverageRefs + "\r\n";
  notes.CallerCalleeNotes = "- Parent: " + (row.ParentID.empty() ? std::string("(root)") : row.ParentID) + "\r\n";
  notes.SplitNotes = "- Node role: " + row.NodeRole + "\r\n- Needs revisit: " +
                     (Trim(row.NeedsRevisit).empty() ? std::string("No") : row.NeedsRevisit) + "\r\n";
  notes.QaNotes = "- QA state: " + row.QaState + "\r\n";
  if (!Trim(row.BlockedReason).empty()) notes.QaNotes += "- Blocked reason: " + row.BlockedReason + "\r\n";
  notes.ImplementationGuidance = "- Keep source stub comments aligned with this dossier.\r\n";
  if (UpperTrim(row.NeedsRevisit) == "YES") {
    notes.ImplementationGuidance += "- This stub was reopened by board rework and needs a fresh pass.\r\n";
  }
  return notes;
}

}  // namespace

bool SyncStubDossiers() {
  // In test-provider mode the rework waits for the first synchronisation outside it.
  if (CurrentCliRun().UseTestProviders == 0) {
    std::string ignored;
    ApplyBoardStubRework(ignored);
  }
  // Loaded once, after the rework, and shared by each write below, so one pass works with one set
  // of requests.
  const OpenUpstreamTodos todos;
  for (const std::string& line : ReadStubRegistryDataRows()) {
    StubRegistryRow row = ParseStubRegistryRow(line);
    // Cleared on the parsed copy only; this loop does not write the row back to the registry.
    row.NeedsCleanup.clear();
    WriteStubDossier(row, DossierNotes(row), todos);
  }
  return true;
}

}  // namespace velmaris
