#include "stubs/stub_dossier_sync.h"

#include <string>

#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "stubs/board_stub_rework.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "stubs/upstream_todo.h"

namespace velmaris {
namespace {

StubDossierNotes DossierNotes(const StubRegistryRow& row) {
  // The dossier writer lists the coverage refs under Dependencies itself: no dependencies text of its own here.
  StubDossierNotes notes;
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
  const OpenUpstreamTodos todos;
  std::string existing;
  for (const std::string& line : ReadStubRegistryDataRows()) {
    StubRegistryRow row = ParseStubRegistryRow(line);
    row.NeedsCleanup.clear();
    const std::string path = StubDossierPath(row.StubID, row.StubName);
    if (path.empty()) continue;
    const std::string text = StubDossierText(row, DossierNotes(row), todos.For(row.StubID, "- "));
    // Most dossiers are unchanged after a registry change: a dossier that already reads so is left as it is.
    if (ReadFileBytes(path, existing) && existing == text) continue;
    if (!WriteTextFileAtomic(path, text)) {
      AppendLogLine(JoinPath(ProjectLogsFolder(), "stubs.log"), "Could not write the stub dossier " + path + ".");
    }
  }
  return true;
}

}  // namespace velmaris
