/*
 * Fills the foundation's shared services record with lambdas that forward to this folder's
 * functions. Only the template guidance hook hands a result back; the import's message is dropped,
 * and installing again just assigns the same hooks.
 */
#include "definition/definition_services.h"

#include <string>

#include "definition/board_routing.h"
#include "definition/builtin_presets.h"
#include "definition/code_context.h"
#include "definition/pe32_template.h"
#include "foundation/project_services.h"

namespace velmaris {

void InstallDefinitionServices() {
  ProjectLoadServices& services = ProjectServices();
  services.seedBuiltInPresets = [] { EnsureBuiltInLanguagePresets(); };
  services.importLegacyBoard = [] {
    std::string message;
    ImportLegacyActiveBoard(message);
  };
  services.writeTemplateGuidance = [](std::string_view workspace, std::string_view templateKey) {
    return WriteTemplateGuidance(workspace, templateKey);
  };
  services.ensureProjectCodeContext = [] { EnsureProjectCodeContext(); };
}

}  // namespace velmaris
