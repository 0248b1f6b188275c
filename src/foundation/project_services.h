#pragma once
// Services of higher subsystems that the settings load, the stage routing, the new-project scaffold and loading a
// project call. Their owners install them at start-up; until then a gate counts as passing (no approval is
// withdrawn), a missing service is skipped and nothing is detected.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmaris {

struct ProjectLoadServices {
  /// StubStructureGate: true when the registry supports the stub approval; else false with the reason.
  std::function<bool(std::string& reason)> stubStructureGate;
  /// CheckForceApprovalReadiness: the same for the approval after force rounds.
  std::function<bool(std::string& reason)> forceApprovalReadiness;
  /// EnsureBuiltInLanguagePresets, called at the end of every settings load.
  std::function<void()> seedBuiltInPresets;
  /// ImportLegacyActiveBoard, called when a project is loaded.
  std::function<void()> importLegacyBoard;
  /// WriteTemplateGuidance: writes or removes the template guidance of a workspace; false when a write failed.
  std::function<bool(std::string_view workspace, std::string_view templateKey)> writeTemplateGuidance;
  /// EnsureProjectCodeContext of the open project, called by the new-project flow.
  std::function<void()> ensureProjectCodeContext;
  /// DetectProviders(index, message): true when a path or URL was found (and saved).
  std::function<bool(int index, std::string& message)> detectProvider;
  /// RefreshProviderModels(index, message).
  std::function<bool(int index, std::string& message)> refreshModels;
  /// The requirement rows the acceptance ledger holds or would derive now from the approved definition and the
  /// structure lists, as (id, text) pairs in ledger order; empty when none can be derived.
  std::function<std::vector<std::pair<std::string, std::string>>()> requirementRows;
  /// A new approved brief replaces the one the behaviour evidence was bound to: that evidence is let go, so the
  /// next check writes it from the new brief instead of refusing it as stale.
  std::function<void()> briefReplaced;
};

/// The process-wide services record.
ProjectLoadServices& ProjectServices();

}  // namespace velmaris
