#pragma once
// The manifest-dependent pieces of a target acceptance run: command lines of the manifest's command files,
// the fresh target folder, resuming an interrupted run, and the provider preflight with its report.

#include <string>
#include <string_view>

namespace velmaris {

/// The command line for [Target] RequiredBuildCommand or RequiredTestCommand; empty when the value is blank or
/// names no file inside the workspace.
std::string TargetCommandLine(std::string_view key);
/// [Acceptance] FreshTarget made absolute against the application root; empty when not set.
std::string FreshTargetPath();
/// FreshTargetPath() + "/.Velmaris"; empty when not set.
std::string FreshTargetWorkspace();
bool CheckFreshTargetAbsent(std::string& message);
bool ResumeTargetFromRunManifest(std::string_view runId, std::string& message);
bool ResumeTargetFromProjectState(std::string_view runId, std::string& message);

/// The run folder's target_spec_provider_preflight.cfg.
std::string PreflightReportPath(std::string_view runId);
/// Line breaks become " | ", tabs blanks, outer spaces removed.
std::string PreflightValueText(std::string_view value);
/// True when the required provider is reachable, authenticated and offers the exact required model (or test
/// providers are on); a refusal writes the blocked report.
bool TargetProviderPreflight(std::string_view specPath, std::string_view runId, std::string& message);
void WriteBlockedPreflightReport(std::string_view specPath, std::string_view runId, std::string_view reason);
/// True when `opencode models opencode` lists the exact model.
bool CheckOpenCodeModelInventory(std::string_view model, std::string& models, std::string& detail);

}  // namespace velmaris
