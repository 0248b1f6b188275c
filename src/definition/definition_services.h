#pragma once
// Installs this folder's services into the foundation's services record (project_services.h): preset seeding
// of the settings load, the legacy board import of a project load, and the template guidance and code context
// of the new-project scaffold. Program start-up calls it once, before the settings are loaded.

namespace velmaris {

void InstallDefinitionServices();

}  // namespace velmaris
