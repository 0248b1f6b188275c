#pragma once
// The output steps of the readiness run: cleaning the outputs of an earlier build, finding the output artifact,
// choosing the binary that stands for the project, and the structural PE check of that binary with its record
// binary_artifact_quality.txt in the readiness evidence folder. Nothing here runs the program.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// The patterns of an output pattern text: tool-chain tokens expanded, split at ";", blanks trimmed, empty
/// entries skipped.
std::vector<std::string> SplitOutputPatterns(std::string_view outputPattern);
/// Deletes the plain files each pattern matches; counts the patterns cleaned without error. Only files inside
/// the open project's workspace are ever deleted: a pattern that points elsewhere is not cleaned.
int32_t CleanPreviousOutputs(std::string_view outputPattern);
bool OutputPatternMatches(std::string_view outputPattern);
/// The preset's fixed binary exists (Build/main32.exe, Build/main64.exe, else any Build/*.exe).
bool OutputArtifactFound();
std::string LocateOutputBinary();
bool ValidateBinaryArtifact(std::string_view path, std::string& message);
/// Locates and validates the binary; a pass writes binary_artifact_quality.txt.
bool CheckOutputArtifactQuality(std::string& message);

}  // namespace velmaris
