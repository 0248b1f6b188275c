#pragma once
// The first stub batch of a project with an approved structure: acceptance ledger and behaviour manifest, the
// registry, coverage matrix and upstream change-request ledger reset to their headers, the program graph of a
// built-in template projected into the registry, then completion metadata, dossiers and the stub-only source
// tree.

#include <string>

namespace velmaris {

/// Creates the batch for the open project. The message is the renderer's sentence on success; false when a
/// precondition or step failed, the rendering or the C tree's validation included.
bool CreateInitialStubBatch(std::string& message);

}  // namespace velmaris
