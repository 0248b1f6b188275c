#pragma once
// The project version: a counter of the open project that goes up whenever later evidence must be computed
// again, kept in 36_Supervisor/36_00_Supervisor_Runtime.cfg with the reason of the last change.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

std::string SupervisorRuntimePath();
/// 0 without a project, file or key.
int32_t ReadProjectVersion();
/// Rewrites the runtime file atomically; does nothing (false) without an open project.
bool WriteSupervisorRuntime(int32_t version, std::string_view reason);
bool BumpProjectVersion(std::string_view reason);
/// True when the file's [Readiness] InputProjectVersion equals the project version.
bool ReadinessMatchesProjectVersion(std::string_view readinessFile);

}  // namespace velmaris
