/*
 * Turns stub registry rows into the coverage matrix, as one appended line or as a full rebuild.
 * Both ways use the same line builder, so field order and cleaning stay alike. A rebuild derives a
 * status for each registry row and replaces the whole file, so lines appended earlier survive only
 * if the registry yields them again.
 */
#include "stubs/coverage_matrix.h"

#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/registry_headers.h"
#include "stubs/stub_registry.h"

namespace velmaris {

std::string CoverageMatrixRow(std::string_view coverageId, std::string_view itemType,
                              std::string_view sourceArtifact, std::string_view itemName,
                              std::string_view approvalState, std::string_view mappedStubIds,
                              std::string_view coverageStatus, std::string_view notes) {
  std::string row;
  for (std::string_view field :
       {coverageId, itemType, sourceArtifact, itemName, approvalState, mappedStubIds, coverageStatus}) {
    row += CsvSafeText(field);
    row.push_back(',');
  }
  // The last field is joined outside the loop because no comma follows it: eight fields, seven
  // commas.
  row += CsvSafeText(notes);
  return row;
}

bool AppendCoverageMatrixRow(std::string_view path, std::string_view coverageId, std::string_view itemType,
                             std::string_view sourceArtifact, std::string_view itemName,
                             std::string_view approvalState, std::string_view mappedStubIds,
                             std::string_view coverageStatus, std::string_view notes) {
  if (TrimView(path).empty() || !MakeFolderTree(ParentFolder(path))) return false;
  return AppendText(path, CoverageMatrixRow(coverageId, itemType, sourceArtifact, itemName, approvalState,
                                            mappedStubIds, coverageStatus, notes));
}

std::string BuildCoverageMatrixText(const std::vector<std::string>& registryRows) {
  std::string text(kTargetCoverageHeader);
  text.append("\r\n");
  text.reserve(registryRows.size() * 160);
  for (const std::string& line : registryRows) {
    const std::vector<std::string> f = SplitFields(line, ',');
    // Columns count from 1, so column 1 is f[0]. A row with too few fields gives empty text
    // instead of a read past the end.
    auto field = [&f](int n) { return n <= static_cast<int>(f.size()) ? f[n - 1] : std::string(); };
    if (field(kCoverageRefsColumn) == "ROOT") continue;
    std::string_view status = "Covered";
    std::string_view notes = "Registry sync";
    // Revisit is tested first and wins over Blocked: a row with NeedsRevisit yes and a Blocked
    // lifecycle is listed as Revisit, with the rework note.
    if (UpperTrim(field(kNeedsRevisitColumn)) == "YES") {
      status = "Revisit";
      notes = "Board rework pending.";
    } else if (UpperTrim(field(kLifecycleStateColumn)) == "BLOCKED") {
      status = "Blocked";
    }
    text += CoverageMatrixRow(field(kCoverageRefsColumn), field(kStubTypeColumn), field(kOwnerFileColumn),
                              field(kPurposeSummaryColumn), "Approved", field(kStubIdColumn), status, notes);
    text.append("\r\n");
  }
  return text;
}

bool RebuildCoverageMatrix() {
  const std::string path = TargetCoveragePath();
  if (path.empty()) return false;
  return WriteTextFileAtomic(path, BuildCoverageMatrixText(ReadStubRegistryDataRows()));
}

}  // namespace velmaris
