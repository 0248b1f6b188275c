#include "stubs/initial_stub_batch.h"

#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"
#include "stubs/acceptance_ledger.h"
#include "stubs/completion_metadata.h"
#include "stubs/coverage_matrix.h"
#include "stubs/graph_templates.h"
#include "stubs/productive_evidence.h"
#include "foundation/ledger_headers.h"
#include "stubs/source_tree.h"
#include "stubs/stage_services.h"
#include "stubs/stub_dossier_sync.h"
#include "stubs/stub_registry.h"
#include "stubs/stub_registry_lock.h"

namespace velmaris {
namespace {

// Replaces a file by its header line; the folder is created first.
bool ResetToHeader(const std::string& path, std::string_view header) {
  return !path.empty() && MakeFolderTree(ParentFolder(path)) &&
         WriteTextFileAtomic(path, std::string(header) + "\r\n");
}

/// The program of an earlier brief (its source and its program graph) is set aside in 90_Logs/EarlierBrief,
/// replacing what was set aside before: the new brief's graph starts from its root and its stubs are rendered into
/// an empty source folder, not judged beside the old program.
bool SetEarlierProgramAside(std::string& message) {
  const std::string aside = JoinPath(ProjectLogsFolder(), "EarlierBrief");
  if ((FolderExists(aside) && !RemoveFolderTree(aside)) || !MakeFolderTree(aside)) {
    message = "Could not make " + aside + " to set the earlier brief's program aside.";
    return false;
  }
  for (const std::string_view name : {"40_Source", "31_ProgramGraph"}) {
    const std::string folder = ProjectPath(name);
    if (GetPathKindNoFollow(folder) != PathKind::Folder) continue;
    const std::string to = JoinPath(aside, name);
    if (!RenamePath(folder, to)) {
      message = "Could not set the earlier brief's " + folder + " aside in " + to + ".";
      return false;
    }
  }
  return true;
}

}  // namespace

bool CreateInitialStubBatch(std::string& message) {
  if (CurrentProject().StructureApproved == 0) {
    message = "Approve the structure first.";
    return false;
  }
  // A ledger of an earlier brief is derived again from this one; the old program, the manifest and the assignment
  // hash bound to it go first, so the new stubs stand alone and the new manifest is written and bound.
  if (AcceptanceLedgerOfAnotherBrief()) {
    if (!SetEarlierProgramAside(message)) return false;
    ForgetEvidenceOfEarlierBrief();
  }
  if (!GenerateAcceptanceLedger(message) || !ValidateAcceptanceLedger(message) ||
      !WriteIndependentBehaviorManifest(message)) {
    return false;
  }
  MakeFolderTree(ParentFolder(StubRegistryPath()));
  const StubRegistryLock lock;
  if (!lock.held()) {
    message = lock.refusal();
    return false;
  }
  if (!ResetToHeader(StubRegistryPath(), StubRegistryHeader()) ||
      !ResetToHeader(TargetCoveragePath(), kTargetCoverageHeader) ||
      !ResetToHeader(UpstreamTodoPath(), kUpstreamTodoHeader)) {
    message = "Could not reset the stub registry, coverage matrix or upstream change-request ledger.";
    return false;
  }
  if (!WriteExecutionGraph(message) || !ProjectExecutionGraphToRegistry(message)) return false;
  if (!AppendCoverageMatrixRow(TargetCoveragePath(), "GRAPH", "ProgramGraph",
                               "31_ProgramGraph\\31_00_Program_Graph.csv", "Level-verified program graph", "Approved",
                               "S000001", "Covered", "Initial graph level projected to registry.")) {
    message = "Could not write the coverage matrix.";
    return false;
  }
  std::string ignored;
  SyncCompletionMetadata(ignored);
  SyncStubDossiers();
  if (const auto& refresh = StubsServices().refreshRequirementLedgers) refresh(false, ignored);
  return RenderStubSourceTree(message);
}

}  // namespace velmaris
