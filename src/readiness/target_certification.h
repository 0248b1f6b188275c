#pragma once
// Certification of a target-scoped project: its source must prove every implementation surface the manifest
// requires, carry its own build and test commands, have passed the native build and test of the readiness run,
// hold provider-origin independent evidence and no placeholder in any completed stub's source.

#include <string>
#include <string_view>

namespace velmaris {

/// Passes at once for a project without a target-scope manifest.
bool CheckTargetCompletion(std::string& message);
bool CheckTargetImplementationSurface(std::string& message);
/// Every 40_Source *.c, then *.h, then *.mod, *.def and *.m2 file, each as CR LF and its text.
std::string CollectTargetSourceText();
/// The surface occurs in the source (any case), also with blanks, "_" and "-" removed from both; "CODEGEN" is
/// also proved by "CODE GENERATOR".
bool SurfaceProved(std::string_view sourceText, std::string_view surface);

}  // namespace velmaris
