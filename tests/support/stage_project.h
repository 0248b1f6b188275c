#pragma once
// An open project for tests of the workflow stages: a workspace sandbox with one project opened, the
// internal log switched on and test-provider mode set. Everything is reset when it goes away.

#include <string>
#include <string_view>

#include "definition/target_scope.h"
#include "foundation/project_profile.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "support/workspace_sandbox.h"

namespace velmaris {

class StageProject : public WorkspaceSandbox {
 public:
  StageProject() : workspace_(MakeProject("project", "Stage Demo")) {
    SetEnv("VL_INTERNAL_LOGGING", "1");
    CurrentProject().ProjectName = "Stage Demo";
    CurrentProject().ProjectFolder = workspace_;
    UseTestProviders(true);
  }

  /// The workspace folder of the open project.
  const std::string& Workspace() const { return workspace_; }
  /// The application root (Presets, Config/Experts, ...).
  const std::string& AppRootFolder() const { return folder.path(); }
  /// Writes `relative` below the workspace.
  void Write(std::string_view relative, std::string_view content) const {
    folder.Write("project/.Velmaris/" + std::string(relative), content);
  }
  /// The bytes of `relative` below the workspace ("" when missing).
  std::string Read(std::string_view relative) const { return folder.Read("project/.Velmaris/" + std::string(relative)); }
  bool Exists(std::string_view relative) const { return FileExists(JoinPath(workspace_, relative)); }
  /// Writes `relative` below the application root.
  void WriteAppFile(std::string_view relative, std::string_view content) const { folder.Write(relative, content); }
  /// Writes the project profile with this language, preset and template.
  void SetProfile(std::string_view language, std::string_view preset, std::string_view templateKey) const {
    WriteProjectProfile(workspace_, language, preset, templateKey);
  }
  void UseTestProviders(bool on) const { CurrentCliRun().UseTestProviders = on ? 1 : 0; }
  /// Makes the project target-scoped with this manifest text (its copy in 30_Requirements, read afresh).
  void UseTargetManifest(std::string_view text) const {
    detail::ForgetTargetScopeManifest();
    Write("30_Requirements/TargetScope.manifest.cfg", text);
    CurrentProject().TargetSpecPath = workspace_ + "/30_Requirements/TargetScope.manifest.cfg";
  }

 private:
  std::string workspace_;
};

}  // namespace velmaris
