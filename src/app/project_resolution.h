#pragma once
// Makes sure the right project is open before a --run action or a --until supervisor run.

#include <string>

namespace velmaris {

bool ResolveRunProject(const std::string& stage, const std::string& action, const std::string& test_project,
                       const std::string& project_folder, std::string& message);
bool ResolveUntilProject(const std::string& test_project, const std::string& project_folder,
                         std::string& message);
/// Reopens the active project of the settings, or leaves no project open. Always true.
bool RestoreActiveProject();

}  // namespace velmaris
