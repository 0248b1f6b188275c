#pragma once
// The coding provider's answer: finding its five sections (TARGETFILE, MODE, SYMBOL, CODE, BUILD_NOTES) in the
// tagged, one-line, line-scan, loose and bare forms, and the checks that refuse placeholder code, whole files and
// build notes, plus the check that a passing build left its configured output artifact.

#include <string>
#include <string_view>

namespace velmaris {

std::string ParseCompletionSections(std::string_view answer, std::string_view name);
std::string ExtractLooseCodeSection(std::string_view answer);
std::string BareCodeAnswer(std::string_view answer);
/// One section as every reader finds it: the shared tagged reader, then ParseCompletionSections, then (CODE
/// only) the loose and bare forms; trailing line breaks removed.
std::string ReadCompletionSection(std::string_view answer, std::string_view name);
bool ValidateProviderCode(std::string_view code, std::string& message);
bool ValidateFileReplacement(std::string_view text, std::string& message);
std::string StripMarkdownFenceLines(std::string_view text);
bool ValidateBuildNotes(std::string_view notes, std::string& message);
bool CheckBuildOutputArtifact(std::string& message);

}  // namespace velmaris
