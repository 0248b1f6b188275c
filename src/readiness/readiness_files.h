#pragma once
// Where the final readiness run keeps its files (37_Readiness, its report, its runtime [Readiness] and the evidence
// folder 37_Readiness/Readiness), the one writer of its redacted reports, and the reading of a captured exit code.

#include <string>
#include <string_view>

namespace velmaris {

std::string ReadinessFolder();
std::string ReadinessReportPath();
std::string ReadinessRuntimePath();
std::string ReadinessEvidenceFolder();

/// Creates the folder, replaces every configured API key by "[REDACTED_SECRET]" and writes the text whole
/// (atomically). False when the write failed.
bool WriteRedactedReport(std::string_view path, std::string_view text);

/// True with the code when the file exists and its trimmed text is a whole number; a missing, empty or
/// non-numeric exit-code file is no proof of a passed step.
bool ReadExitCodeFile(std::string_view path, long& code);

}  // namespace velmaris
