#pragma once
// Milestones: named states of the open project that the command line can wait for. Read-only predicates over
// the project state, its files, the stub registry and the completion and readiness runtime; their only side
// effect is lines in the application log.

#include <string_view>

namespace velmaris {

/// True when the canonical lower-case milestone holds; any other text never holds.
bool CliMilestoneSatisfied(std::string_view milestone);
/// The five structure lists exist and pass the structure and template checks.
bool CliStructureArtifactsReady();
/// The project code context and the primary language's preset snapshot exist.
bool CliCodeContextArtifactsReady();
/// The stub registry has rows, the coverage file exists and the root source files exist.
bool CliStubArtifactsReady();
/// The in-work completion target passed build, test and inspection with matching evidence.
bool IsActiveTargetImplemented();
/// The raw description holds non-blank text.
bool HasRawDescription();

}  // namespace velmaris
