#pragma once
// Keeping every stub's dossier in line with the stub registry.

namespace velmaris {

/// Applies a pending board rework request to the registry (outside test-provider mode), then rewrites the
/// dossier of every registry row (open upstream requests read once; a dossier that already reads the same is
/// not rewritten, a failed write is logged to stubs.log); always true.
bool SyncStubDossiers();

}  // namespace velmaris
