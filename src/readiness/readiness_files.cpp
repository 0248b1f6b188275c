#include "readiness/readiness_files.h"

#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {

std::string ReadinessFolder() { return ProjectPath("37_Readiness"); }
std::string ReadinessReportPath() { return ProjectPath("37_Readiness/37_00_Readiness_Report.md"); }
std::string ReadinessRuntimePath() { return ProjectPath("37_Readiness/37_90_Readiness_Runtime.cfg"); }
std::string ReadinessEvidenceFolder() { return ProjectPath("37_Readiness/Readiness"); }

bool WriteRedactedReport(std::string_view path, std::string_view text) {
  if (path.empty() || !MakeFolderTree(ParentFolder(path))) return false;
  return WriteTextFileAtomic(path, RedactSecrets(text));
}

bool ReadExitCodeFile(std::string_view path, long& code) {
  code = 0;
  if (path.empty() || !FileExists(path)) return false;
  std::string text = Trim(ReadTextFile(path));
  if (text.empty() || IsNumericText(text) == 0 || text.find('.') != std::string::npos) return false;
  code = static_cast<long>(NumberValue(text));
  return true;
}

}  // namespace velmaris
