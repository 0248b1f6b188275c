/*
 * Builds a complete project inside a sandbox folder by calling the program's own services in
 * process. The constructor installs those services and turns the test providers on; Create then
 * places the probe and the manifest, checks the manifest, creates and seeds the project and
 * dispatches the stages one by one. Much of the state lives in the process-wide run record and
 * current project and not in this object, so the steps depend on their order, and the readers at
 * the end look at whatever project is current.
 */
#include "support/offline_fixture_project.h"

#include <unistd.h>

#include <initializer_list>

#include "app/action_runner.h"
#include "app/supervisor.h"
#include "definition/boards_library.h"
#include "definition/definition_services.h"
#include "definition/experts_library.h"
#include "definition/target_acceptance.h"
#include "definition/target_scope.h"
#include "foundation/cli_run_records.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "providers/provider_detection.h"
#include "stubs/structural_gates.h"

namespace velmaris {
namespace {

constexpr std::string_view kManifest = "fixtures/offline/TargetScope.manifest.cfg";

/// The first folder at or above the test program's folder, else at or above the build folder ctest names, that
/// holds `relative`; "" when none does.
std::string FolderHolding(std::string_view relative) {
  // The running binary's own folder is searched first; the build folder is a second start for a
  // test program that lies outside the tree.
  for (const std::string& start :
       {ParentFolder(CanonicalPath("/proc/self/exe")), CanonicalPath(EnvironmentValue("VELMARIS_BUILD_DIR"))}) {
    for (std::string folder = start; !folder.empty() && folder != "/"; folder = ParentFolder(folder)) {
      if (GetPathKind(JoinPath(folder, relative)) != PathKind::Missing) return folder;
      if (ParentFolder(folder) == folder) break;
    }
  }
  return {};
}

/// The built velmaris-probe ("" when it cannot be found).
std::string BuiltProbePath() {
  const std::string build = FolderHolding("velmaris-probe");
  const std::string probe = build.empty() ? std::string() : JoinPath(build, "velmaris-probe");
  // The search accepts anything that exists under the name, so this check turns down a folder
  // called velmaris-probe.
  return GetPathKind(probe) == PathKind::File ? probe : std::string();
}

// What the supervisor dispatches between the seeded definition and the first force round, in its order.
constexpr std::string_view kStagesToGraphInit[] = {
    "definition:refine", "definition:approve",       "structure:generate", "structure:approve",
    "codecontext:apply-preset", "codecontext:mark-ready", "graph:init",
};

}  // namespace

OfflineFixtureProject::OfflineFixtureProject() {
  // What the program's start installs and seeds before it runs an action.
  InstallDefinitionServices();
  InstallProviderDetection();
  EnsureBuiltInExperts();
  EnsureBuiltInBoards();
  InstallStubGates();
  CurrentCliRun().UseTestProviders = 1;
}

std::string OfflineFixtureProject::ShippedManifestPath() {
  const std::string root = FolderHolding(kManifest);
  return root.empty() ? std::string() : JoinPath(root, kManifest);
}

// The steps run in order and the first failure ends them with its text in `message`. Nothing done
// before it is undone, so a failed project should be dropped together with its sandbox.
bool OfflineFixtureProject::Create(std::string& message) {
  const std::string shipped = ShippedManifestPath();
  if (shipped.empty()) {
    message = "The offline target fixture " + std::string(kManifest) + " is missing.";
    return false;
  }
  const std::string probe = BuiltProbePath();
  // symlink refuses a name that already exists, so a second Create in the same sandbox fails here
  // once the first has placed the link.
  if (probe.empty() || ::symlink(probe.c_str(), folder.File("velmaris-probe").c_str()) != 0) {
    message = "velmaris-probe could not be placed beside the executable.";
    return false;
  }
  // The copy keeps the relative path it has in the source tree, so the same constant names it in
  // the sandbox.
  folder.Write(kManifest, ReadTextFile(shipped));

  // The acceptance run's target branch: manifest, provider lock, fresh target, project, attachment, boards, brief.
  const std::string resolved = ResolveTargetSpecPath(kManifest);
  // The checks below take no manifest path as an argument, so the path goes into the run record
  // before they are called.
  CurrentCliRun().TargetSpecPath = resolved;
  // The || stops at the first failing check, so the provider lock is applied only to a manifest
  // that passed validation, and `message` keeps the text of the check that failed.
  if (!ValidateTargetScopeManifest(message) || !ApplyTargetProviderLock(message) || !CheckFreshTargetAbsent(message)) {
    return false;
  }
  std::string details;
  if (CliRunAction("project", "create", "OfflineTargetFixture", TargetManifestValue("Target", "HostLanguage"), "", "",
                   "", "", "", details, message) != kCliOk) {
    message = "project:create: " + message;
    return false;
  }
  // The folder is read from the current project, so this has to wait until project:create has
  // succeeded.
  CurrentCliRun().ProjectFolder = CurrentProject().ProjectFolder.str();
  if (!AttachTargetManifest(resolved, message) || !ApplyTaskBoardDefaults("PLAN_THEN_CODE", message)) return false;
  if (CliRunAction("definition", "seed", "", "", "", "", "", TargetScopePromptBlock(), "", details, message) !=
      kCliOk) {
    message = "definition:seed: " + message;
    return false;
  }
  // The supervisor caps the split threshold before it drives a project to completion.
  const SupervisorServices supervisor = DefaultSupervisorServices();
  if (supervisor.splitThresholdNeedsCap()) supervisor.capSplitThreshold();
  for (std::string_view key : kStagesToGraphInit) {
    if (Dispatch(key, message) != kCliOk) {
      message = std::string(key) + ": " + message;
      return false;
    }
  }
  return true;
}

int OfflineFixtureProject::Dispatch(std::string_view key, std::string& message) const {
  // "graph:init" is split at its first colon into stage "graph" and action "init". The key must
  // contain a colon: without one, npos + 1 wraps to 0 and the whole key would be passed as both.
  const std::size_t colon = key.find(':');
  std::string details;
  return CliRunAction(std::string(key.substr(0, colon)), std::string(key.substr(colon + 1)), "", "", "", "", "", "",
                      "", details, message);
}

// Looked up at each call, so it follows a later change of the current project.
std::string OfflineFixtureProject::Workspace() const { return CurrentProject().ProjectFolder.str(); }

std::string OfflineFixtureProject::Read(std::string_view relative) const {
  return ReadTextFile(JoinPath(Workspace(), relative));
}

bool OfflineFixtureProject::Exists(std::string_view relative) const {
  return FileExists(JoinPath(Workspace(), relative));
}

}  // namespace velmaris
