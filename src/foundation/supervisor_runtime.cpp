/*
 * Stores a counter in a configuration file of the open project. A bump reads the number, adds one
 * and rewrites the whole file; a readiness result stays valid only while the number it recorded
 * equals the stored one.
 */
#include "foundation/supervisor_runtime.h"

#include "foundation/config_text.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {

std::string SupervisorRuntimePath() { return ProjectPath("36_Supervisor/36_00_Supervisor_Runtime.cfg"); }

int32_t ReadProjectVersion() {
  const std::string path = SupervisorRuntimePath();
  if (path.empty()) return 0;
  return RoundedNumber(IniRead(path, "Supervisor", "ProjectVersion", "0"));
}

bool WriteSupervisorRuntime(int32_t version, std::string_view reason) {
  if (!IsProjectOpen()) return false;
  std::string text;
  AddTextLine(text, "[Supervisor]");
  AddConfigLine(text, "ProjectVersion", std::to_string(version));
  // A CR LF inside the reason would end the value early and leave the rest as a separate line.
  AddConfigLine(text, "LastReason", ReplaceAll(reason, "\r\n", " || "));
  AddConfigLine(text, "LastUpdated", TimeStampText());
  return WriteTextFileAtomic(SupervisorRuntimePath(), text);
}

bool BumpProjectVersion(std::string_view reason) {
  if (!IsProjectOpen()) return false;
  return WriteSupervisorRuntime(ReadProjectVersion() + 1, reason);
}

bool ReadinessMatchesProjectVersion(std::string_view readinessFile) {
  // A missing key counts as -1, so it cannot match the 0 of a project without a runtime file.
  return RoundedNumber(IniRead(readinessFile, "Readiness", "InputProjectVersion", "-1")) == ReadProjectVersion();
}

}  // namespace velmaris
