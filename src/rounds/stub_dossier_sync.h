#pragma once
// Keeping every stub's dossier in line with the stub registry.

namespace velmaris {

/// Rewrites the dossier of every registry row (open upstream requests read once); always true. Board rework
/// requests are not applied here.
bool SyncStubDossiers();

}  // namespace velmaris
