#pragma once
// The definition folder's services installed as program start-up installs them, for one test; the services
// record is emptied again when the scope ends.

#include "definition/definition_services.h"
#include "foundation/project_services.h"

namespace velmaris {

class ScopedDefinitionServices {
 public:
  ScopedDefinitionServices() { InstallDefinitionServices(); }
  ~ScopedDefinitionServices() { ProjectServices() = ProjectLoadServices{}; }
  ScopedDefinitionServices(const ScopedDefinitionServices&) = delete;
  ScopedDefinitionServices& operator=(const ScopedDefinitionServices&) = delete;
};

}  // namespace velmaris
