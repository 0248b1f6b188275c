#pragma once
// A project made in process from the shipped offline target fixture (fixtures/offline/TargetScope.manifest.cfg)
// with the test providers, the way the acceptance run makes one: an application root of its own holding a copy of
// the fixture and velmaris-probe beside the "executable", the manifest validated and its provider lock applied, the
// project created at the manifest's fresh target with the manifest attached, the definition seeded with the
// manifest's brief, and definition, structure, code context and graph:init run through the action runner.

#include <string>
#include <string_view>

#include "support/workspace_sandbox.h"

namespace velmaris {

class OfflineFixtureProject : public WorkspaceSandbox {
 public:
  OfflineFixtureProject();

  /// The shipped manifest in the source tree ("" when it cannot be found).
  static std::string ShippedManifestPath();

  /// Creates the project and runs every stage up to and including graph:init; false with the failing step's
  /// key and message.
  bool Create(std::string& message);

  /// Runs one "stage:action" through the action runner; its exit code, its message in `message`.
  int Dispatch(std::string_view key, std::string& message) const;

  /// The workspace (<fresh target>/.Velmaris) of the created project.
  std::string Workspace() const;
  /// The bytes of `relative` below the workspace ("" when missing).
  std::string Read(std::string_view relative) const;
  bool Exists(std::string_view relative) const;
};

}  // namespace velmaris
