#pragma once
// The test provider's code patches of a BASIC-family project: what the deterministic test provider answers to a
// coding prompt for the registry's first InWork stub.

#include <string>
#include <string_view>

namespace velmaris {

/// The root patch for the root coordinator, comment lines for the stub that owns the result output, else the
/// local-validation fallback. Empty when no stub is InWork, so the test provider's next rule answers.
std::string DeterministicCodePatch();

/// The root patch of a BASIC-family project; empty when test providers are off.
std::string DeterministicRootPatch(std::string_view targetFile, std::string_view symbol);

/// Three comment lines for a stub that owns the program's result output.
std::string DeterministicWriterComment(std::string_view targetFile, std::string_view symbol);

/// The local-validation patch for a stub that does not own the program's result output; empty when test
/// providers are off, outside the BASIC family, or for an output owner.
std::string BuildNonOutputFallbackAnswer(std::string_view registryRow);

/// Called at start-up: puts DeterministicCodePatch into the test provider's answers (providers/test_provider.h).
void InstallDeterministicPatches();

}  // namespace velmaris
