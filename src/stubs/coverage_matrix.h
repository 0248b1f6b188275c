#pragma once
// The target coverage matrix 33_Coverage/33_00_Target_Coverage.csv: which stubs carry which covered items
// (CoverageID,ItemType,SourceArtifact,ItemName,ApprovalState,MappedStubIDs,CoverageStatus,Notes), plain
// comma-separated, every field through CsvSafeText.

#include <string>
#include <string_view>
#include <vector>

namespace velmaris {

/// One matrix line (the eight fields cleaned and joined, no line break).
std::string CoverageMatrixRow(std::string_view coverageId, std::string_view itemType,
                              std::string_view sourceArtifact, std::string_view itemName,
                              std::string_view approvalState, std::string_view mappedStubIds,
                              std::string_view coverageStatus, std::string_view notes);
/// Appends the row and CR LF to the file (created when missing). False when the write failed.
bool AppendCoverageMatrixRow(std::string_view path, std::string_view coverageId, std::string_view itemType,
                             std::string_view sourceArtifact, std::string_view itemName,
                             std::string_view approvalState, std::string_view mappedStubIds,
                             std::string_view coverageStatus, std::string_view notes);
/// The matrix text rebuilt from registry data rows: the header, then one row per stub except the ROOT row.
std::string BuildCoverageMatrixText(const std::vector<std::string>& registryRows);
/// Rewrites the open project's matrix from its registry (atomically, folder created); false when the write
/// failed.
bool RebuildCoverageMatrix();

}  // namespace velmaris
