#pragma once

#include <string>
#include <string_view>

namespace velmaris {

/// The canned answer of the deterministic test provider, chosen only by phrases the prompt contains
/// (in any letter case). May be empty.
std::string FixtureProviderAnswer(std::string_view prompt);

/// The root patch of a BASIC-family project; empty when test providers are off.
std::string DeterministicRootPatch(std::string_view targetFile, std::string_view symbol);

/// Three comment lines for a stub that owns the program's result output.
std::string DeterministicWriterComment(std::string_view targetFile, std::string_view symbol);

/// The local-validation patch for a stub that does not own the program's result output; empty when test
/// providers are off, outside the BASIC family, or for an output owner.
std::string BuildNonOutputFallbackAnswer(std::string_view registryRow);

}  // namespace velmaris
