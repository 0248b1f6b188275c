/*
 * Gives the paths of the readiness files under the project folder and writes reports there with
 * configured secrets removed.
 */
#include "readiness/readiness_files.h"

#include "foundation/internal_log.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {

std::string ReadinessFolder() { return ProjectPath("37_Readiness"); }
std::string ReadinessReportPath() { return ProjectPath("37_Readiness/37_00_Readiness_Report.md"); }
std::string ReadinessRuntimePath() { return ProjectPath("37_Readiness/37_90_Readiness_Runtime.cfg"); }
std::string ReadinessEvidenceFolder() { return ProjectPath("37_Readiness/Readiness"); }

bool WriteRedactedReport(std::string_view path, std::string_view text) {
  // An empty path is refused, and the parent folder must exist or be made before the write is
  // tried.
  if (path.empty() || !MakeFolderTree(ParentFolder(path))) return false;
  return WriteTextFileAtomic(path, RedactSecrets(text));
}

}  // namespace velmaris
