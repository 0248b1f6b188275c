#pragma once
// The target-scope manifest: the authoritative file that fixes a project's target, its provider and model,
// build and test commands, acceptance runs, toolchain gates, requirements and standard modules. The project
// copy lives at 30_Requirements/TargetScope.manifest.cfg of the workspace.

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/fixed_text.h"
#include "foundation/project_paths.h"

namespace velmaris {

/// Highest requirement section number and highest module number a manifest may use.
inline constexpr int kMaxTargetRequirements = 999;
inline constexpr int kMaxTargetModules = 999;

/// One requirement of the manifest; a longer value is cut when stored.
struct TargetRequirementRecord {
  FixedText<128> Id;
  FixedText<64> Type;
  FixedText<1024> Description;
  FixedText<2048> Criterion;
  FixedText<64> TestLevel;
  FixedText<128> GraphNodeIds;
  FixedText<128> StubIds;
};

/// Outer spaces removed, a relative path made absolute against the application root; empty when no such file.
std::string ResolveTargetSpecPath(std::string_view path);
/// The project's TargetSpecPath when that file exists, else the run's target-spec path, else the project copy.
std::string ActiveTargetManifestPath();
/// Parses the active manifest unless it was parsed for exactly this path already.
void LoadTargetScopeManifest();

/// Value of the first matching key of the first matching section (both case-insensitive), else the default.
std::string TargetManifestValueOrDefault(std::string_view section, std::string_view key,
                                         std::string_view defaultValue);
std::string TargetManifestValue(std::string_view section, std::string_view key);
/// OfflineFixtureCertification of [Target] is WORKFLOWONLY.
bool IsWorkflowOnlyFixture();

/// Requirement count + module count.
int32_t TargetRequirementCount();
int32_t TargetModuleCount();
/// Field "Id", "Type", "Description", "Criterion", "TestLevel", "GraphNodeIds" or "StubIds" (any case) of a row
/// from 1 to TargetRequirementCount(); rows past the requirements are the standard modules.
std::string TargetRequirementField(int32_t row, std::string_view field);

/// True with a summary when every rule holds; otherwise false with the first failing rule's sentence.
bool ValidateTargetScopeManifest(std::string& message);
/// Routes every stage to the manifest's required provider (settings are not saved).
bool ApplyTargetProviderLock(std::string& message);
/// Attaches a manifest file to the open project: records its path and id and copies it into the project.
bool AttachTargetManifest(std::string_view specPath, std::string& message);

std::string TargetScopePromptBlock();
/// Empty for a project that is not target-scoped.
std::string TargetScopeCompletionBlock();

/// The file that [Target] `key` (RequiredBuildCommand or RequiredTestCommand) names, inside the open project's
/// workspace. Empty, with the reason in `message`, when the value is blank, absolute or climbs out with "..";
/// such a file is never read or run.
std::string TargetScriptPath(std::string_view key, std::string& message);

namespace detail {
/// Forgets the parsed manifest so that the next read parses the file again.
void ForgetTargetScopeManifest();
}  // namespace detail

}  // namespace velmaris
