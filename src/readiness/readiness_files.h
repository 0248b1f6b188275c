#pragma once
// Where the final readiness run keeps its files (37_Readiness, its report, its runtime [Readiness] and the evidence
// folder 37_Readiness/Readiness), the one writer of its redacted reports.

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


}  // namespace velmaris
