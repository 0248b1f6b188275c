/*
 * Decides whether a target acceptance run may start or resume, and turns the manifest's command
 * values into shell command lines. TargetProviderPreflight validates the manifest, then either
 * records an offline fixture run or sends a live run through the checks of the one provider the
 * manifest requires; a refusal ends in WriteBlockedPreflightReport. The two resume functions check
 * the run manifest and saved state before they load the project and hand its folder to the current
 * CLI run. Routes, provider records and run options are process-wide state.
 */
#include "definition/target_acceptance.h"

#include <vector>

#include "definition/target_scope.h"
#include "foundation/app_settings.h"
#include "foundation/cli_run_records.h"
#include "foundation/command_line.h"
#include "foundation/config_text.h"
#include "foundation/new_project.h"
#include "foundation/process_runner.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "providers/agent_runners.h"
#include "providers/endpoint_models.h"

namespace velmaris {
namespace {

constexpr int kOpenCodeInventoryTimeoutMs = 120000;

bool TestProvidersOn() { return CurrentCliRun().UseTestProviders != 0; }

std::string Manifest(std::string_view section, std::string_view key) {
  LoadTargetScopeManifest();
  return TargetManifestValue(section, key);
}

std::string TargetId() { return Manifest("Target", "TargetId"); }

std::string HttpArtifact(std::string_view name) { return JoinPath(ProviderHttpArtifactFolder(), name); }

/// Key=Value lines of one report section.
class PreflightReport {
 public:
  PreflightReport() { text_ = "[TargetProviderPreflight]\r\n"; }
  // Writes the value as it is, so a line break inside it would start a new report line; text that
  // can span lines must go through PreflightValueText first.
  PreflightReport& Add(std::string_view key, std::string_view value) {
    text_ += std::string(key) + "=" + std::string(value) + "\r\n";
    return *this;
  }
  PreflightReport& Line(std::string_view keyValue) {
    text_ += std::string(keyValue) + "\r\n";
    return *this;
  }
  bool Write(std::string_view runId) const {
    const std::string path = PreflightReportPath(runId);
    MakeFolderTree(ParentFolder(path));
    return WriteTextFileAtomic(path, text_);
  }

 private:
  std::string text_;
};

std::string ConfiguredRoutes() {
  std::string routes;
  for (const detail::StageRouteSlot& slot : detail::kStageRouteSlots) {
    if (!routes.empty()) routes += ";";
    routes += UpperTrim(CurrentSettings().*slot.field);
  }
  return routes;
}

// Only the route side is folded here, so `provider` must arrive trimmed and in upper case;
// "lmstudio" as the argument would match no route. PreflightLive passes the result of UpperTrim.
bool EveryRouteUses(std::string_view provider) {
  for (const detail::StageRouteSlot& slot : detail::kStageRouteSlots) {
    if (UpperTrim(CurrentSettings().*slot.field) != provider) return false;
  }
  return true;
}

// Adds the paths without looking whether the files exist, so a blocked report names them even when
// no inventory was requested.
PreflightReport& AddNativeInventory(PreflightReport& report) {
  return report.Add("NativeInventoryStdout", HttpArtifact("lmstudio_loaded_instances.txt.stdout.txt"))
      .Add("NativeInventoryStderr", HttpArtifact("lmstudio_loaded_instances.stderr.txt"))
      .Add("NativeInventoryExitCode", HttpArtifact("lmstudio_loaded_instances.exitcode.txt"));
}

PreflightReport& AddAgnesInventory(PreflightReport& report) {
  return report.Add("ModelInventoryArtifact", HttpArtifact("AGNES_models.json"))
      .Add("ModelInventoryErrorArtifact", HttpArtifact("AGNES_models.error.txt"))
      .Add("ModelInventoryStatusArtifact", HttpArtifact("AGNES_models.status.txt"));
}

// Checks run from cheap to costly: manifest model, key, configured model, and only then the
// request for the loaded instances. A refusal just sets `message`, leaving the blocked report to
// TargetProviderPreflight; the success report is written here.
bool PreflightLmStudio(std::string_view runId, const std::string& model, std::string& message) {
  ProviderSettings record = Provider(kProviderLmStudio);  // keys from the environment stay in this copy
  if (model != LockedLmStudioModelId) {
    message = "Target manifest model does not equal the exact locked LM Studio model.";
    return false;
  }
  // The saved key wins, then LMSTUDIO_API_KEY, then LM_API_TOKEN. A value of blanks counts as no
  // key, so the next source is tried.
  if (TrimView(record.ApiKey).empty()) record.ApiKey = EnvironmentValue("LMSTUDIO_API_KEY");
  if (TrimView(record.ApiKey).empty()) record.ApiKey = EnvironmentValue("LM_API_TOKEN");
  if (TrimView(record.ApiKey).empty()) {
    message = "Authenticated LM Studio model inventory cannot be verified because the API key is empty. Set "
              "LM_API_TOKEN or LMSTUDIO_API_KEY in the process environment.";
    return false;
  }
  if (Trim(record.ModelName) != LockedLmStudioModelId) {
    message = "Configured LM Studio model is not the exact required model.";
    return false;
  }
  std::string ids, detail;
  if (!LmStudioLoadedInstances(record.PathOrUrl, record.ApiKey, ids, detail)) {
    message = "Authenticated LM Studio native /api/v1/models preflight failed: " + detail;
    return false;
  }
  if (!TextHasLine(ids, LockedLmStudioModelId)) {
    message = "Exact LM Studio model is not loaded; Velmaris will not substitute another model.";
    return false;
  }
  PreflightReport report;
  report.Add("TargetId", TargetId()).Line("Provider=LMSTUDIO").Add("Model", LockedLmStudioModelId);
  report.Line("InventoryEndpoint=/api/v1/models").Line("AuthenticatedInventory=Passed");
  AddNativeInventory(report).Line("LoadedInstance=Passed").Line("NoSubstitution=Yes").Add("Timestamp", TimeStampText());
  report.Write(runId);
  message = "ProviderMode=Live; authenticated LM Studio inventory and exact loaded model verified.";
  return true;
}

bool PreflightOpenCode(std::string_view runId, const std::string& model, std::string& message) {
  // A reference, unlike the copies taken for the other two providers: filling in a blank or
  // DEFAULT model name changes the shared provider record, so later readers of it see the
  // manifest's model. Another name is left alone and must equal the manifest's, case included.
  ProviderSettings& record = Provider(kProviderOpenCode);
  if (TrimView(record.ModelName).empty() || UpperTrim(record.ModelName) == "DEFAULT") record.ModelName = model;
  if (Trim(record.ModelName) != model) {
    message = "Configured OpenCode model is not the exact required model.";
    return false;
  }
  std::string models, detail;
  if (!CheckOpenCodeModelInventory(model, models, detail)) {
    message = "OpenCode model preflight failed: " + detail;
    return false;
  }
  PreflightReport report;
  report.Add("TargetId", TargetId()).Line("Provider=OPENCODE").Add("Model", model);
  report.Line("InventoryCommand=opencode models opencode").Line("AuthenticatedInventory=Passed");
  report.Add("ModelListArtifact", HttpArtifact("opencode_models.txt")).Line("ExactModel=Passed");
  report.Line("NoSubstitution=Yes").Add("Timestamp", TimeStampText());
  report.Write(runId);
  message = "ProviderMode=Live; OpenCode inventory and exact model verified.";
  return true;
}

// A blank key falls back to AGNES_API_KEY alone. The configured name must equal the manifest's
// with the same case, whereas the provider's list is searched ignoring case, so "Model-A" in both
// settings still matches "model-a" in the list.
bool PreflightAgnes(std::string_view runId, const std::string& model, std::string& message) {
  ProviderSettings record = Provider(kProviderAgnes);  // keys from the environment stay in this copy
  if (TrimView(record.ApiKey).empty()) record.ApiKey = Trim(EnvironmentValue("AGNES_API_KEY"));
  if (TrimView(record.ApiKey).empty()) {
    message = "Authenticated Agnes AI model inventory cannot be verified because AGNES_API_KEY is empty.";
    return false;
  }
  if (Trim(record.ModelName) != model) {
    message = "Configured Agnes AI model is not the exact required model.";
    return false;
  }
  std::string models, detail;
  if (!ListProviderModels(record.Key, record.PathOrUrl, record.ApiKey, models, detail)) {
    message = "Authenticated Agnes AI /v1/models preflight failed: " + detail;
    return false;
  }
  bool listed = false;
  for (const std::string& line : SplitLines(models)) listed = listed || SameTextIgnoringCase(Trim(line), model);
  if (!listed) {
    message = "Exact Agnes AI model is not available; Velmaris will not substitute another model.";
    return false;
  }
  PreflightReport report;
  report.Add("TargetId", TargetId()).Line("Provider=AGNES").Add("Model", model);
  report.Line("InventoryEndpoint=/v1/models").Line("AuthenticatedInventory=Passed");
  report.Add("ModelListArtifact", ProviderModelListPath(kProviderAgnes));
  report.Add("ProviderHttpArtifactRoot", ProviderHttpArtifactFolder());
  AddAgnesInventory(report).Line("ExactModel=Passed").Line("NoSubstitution=Yes").Add("Timestamp", TimeStampText());
  report.Write(runId);
  message = "ProviderMode=Live; authenticated Agnes AI inventory and exact model verified.";
  return true;
}

/// Steps 3 to 7 of the preflight: false with the refusal in `message`.
bool PreflightLive(std::string_view runId, std::string& message) {
  const std::string provider = UpperTrim(Manifest("Target", "RequiredProvider"));
  const std::string model = Trim(Manifest("Target", "RequiredModel"));
  if (provider != "LMSTUDIO" && provider != "AGNES" && provider != "OPENCODE") {
    message = "Target manifest provider policy is unsupported.";
    return false;
  }
  // Routes are compared before a provider is contacted, so a run with one stage on another
  // provider stops without a request.
  if (!EveryRouteUses(provider)) {
    message = "Target acceptance refuses provider substitution; every workflow route must use " + provider + ".";
    return false;
  }
  if (provider == "LMSTUDIO") return PreflightLmStudio(runId, model, message);
  if (ProviderIndexByKey(provider) == 0) {
    message = "Configured target provider index is invalid.";
    return false;
  }
  return provider == "OPENCODE" ? PreflightOpenCode(runId, model, message) : PreflightAgnes(runId, model, message);
}

/// The run's run_manifest.cfg says ResumeSupported=Yes.
bool RunManifestResumable(std::string_view runId) {
  // A missing key reads as "No", and "No" is also the fallback given to NormalizeYesNo, so a
  // manifest that does not clearly allow a resume is not resumed.
  return NormalizeYesNo(IniRead(RunManifestPath(runId), "Run", "ResumeSupported", "No"), "No") == "Yes";
}

}  // namespace

// With "tools/build.cmd" the result is "/bin/sh " plus the quoted path; "tools/check" has none of
// the listed endings and comes back quoted, without a shell in front. Callers must treat an empty
// result as "no command".
std::string TargetCommandLine(std::string_view key) {
  const std::string value = Trim(Manifest("Target", key));
  if (value.empty()) return "";
  std::string path = value;
  // Without an open project there is no workspace to resolve against, so the manifest's text is
  // used as it stands. With one, a refusal by TargetScriptPath gives an empty command and its
  // reason is dropped.
  if (IsProjectOpen()) {
    std::string reason;
    path = TargetScriptPath(key, reason);
    if (path.empty()) return "";
  }
  // Batch files of the manifest run through /bin/sh here; anything else (a shell script, a program, a script
  // with its own #! line) runs as the path itself.
  const std::string lower = LowerText(path);
  for (std::string_view script : {".cmd", ".bat", ".sh"}) {
    // The size test comes first because the subtraction would wrap for a path shorter than the
    // ending. For "build.cmd", 9 - 4 = 5, and the four characters from index 5 are compared.
    if (lower.size() >= script.size() && lower.compare(lower.size() - script.size(), script.size(), script) == 0) {
      return "/bin/sh " + ShellQuote(path);
    }
  }
  return ShellQuote(path);
}

std::string FreshTargetPath() {
  const std::string value = Trim(Manifest("Acceptance", "FreshTarget"));
  return value.empty() ? "" : ResolveAppPath(value);
}

std::string FreshTargetWorkspace() {
  const std::string fresh = FreshTargetPath();
  return fresh.empty() ? "" : JoinPath(fresh, ".Velmaris");
}

namespace {
/// A project state cut short or overwritten loads as defaults (every approval gone), so a resume refuses it: the
/// file must hold its [Project] section with the project's name and folder and end with a whole line.
bool ProjectStateIsWhole(const std::string& stateFile, std::string& message) {
  std::string bytes;
  const IniSnapshot state(stateFile);
  // The final line break shows that the file was not cut inside its last line, and the two keys
  // show that the section is there. A file ending in "ProjectFolder=/a/b" without a line break is
  // refused although both keys exist.
  if (ReadFileBytes(stateFile, bytes) && !bytes.empty() && bytes.back() == '\n' &&
      state.HasKey("Project", "ProjectName") && state.HasKey("Project", "ProjectFolder")) {
    return true;
  }
  message = "Existing target checkpoint state is damaged: " + stateFile +
            " does not hold a whole [Project] section. Repair or restore it before resuming.";
  return false;
}
}  // namespace

// Runs without a target spec pass at once, with `message` empty. An existing folder blocks a new
// run unless IsHalfMadeProjectFolder accepts it, so a start that broke off while making the folder
// can be repeated.
bool CheckFreshTargetAbsent(std::string& message) {
  message.clear();
  if (Trim(CurrentCliRun().TargetSpecPath).empty() && !IsTargetScopedProject()) return true;
  const std::string fresh = FreshTargetPath();
  if (fresh.empty()) {
    message = "Target manifest has no Acceptance.FreshTarget path.";
    return false;
  }
  if (FolderExists(fresh) && !IsHalfMadeProjectFolder(fresh)) {
    message = "The authoritative fresh target path already exists: " + fresh +
              ". Archive or remove it before starting a new acceptance run.";
    return false;
  }
  return true;
}

// The files are checked before LoadProjectState changes the current project, so a refusal up to
// that point leaves the open project alone. The first failing check supplies the message.
bool ResumeTargetFromRunManifest(std::string_view runId, std::string& message) {
  message.clear();
  const std::string fresh = FreshTargetPath();
  if (fresh.empty() || !FolderExists(fresh)) {
    message = "Authoritative target folder is missing; no checkpoint can be resumed.";
    return false;
  }
  const std::string manifest = RunManifestPath(runId);
  if (!FileExists(manifest)) {
    message = "Resumable run manifest is missing: " + manifest;
    return false;
  }
  if (!RunManifestResumable(runId)) {
    // Both cases refuse; the second read only chooses the text. An absent or blank value means a
    // damaged manifest, while "No" means that the run is not resumable.
    message = Trim(IniRead(manifest, "Run", "ResumeSupported", "")).empty()
                  ? "Run manifest " + manifest + " is damaged: it has no [Run] ResumeSupported line."
                  : std::string("Existing run manifest is not marked ResumeSupported=Yes.");
    return false;
  }
  const std::string recordedSpec = Trim(IniRead(manifest, "Run", "TargetSpecPath", ""));
  // A manifest without a recorded spec passes. Otherwise the recorded path is resolved first, so a
  // relative and an absolute spelling of one file can compare equal. A recorded file that no
  // longer exists resolves to an empty string and does not match a run that has a spec path.
  if (!recordedSpec.empty() &&
      UpperTrim(ResolveTargetSpecPath(recordedSpec)) != UpperTrim(CurrentCliRun().TargetSpecPath)) {
    message = "Existing target resume manifest belongs to a different target specification.";
    return false;
  }
  const std::string workspace = FreshTargetWorkspace();
  const std::string stateFile = JoinPath(workspace, "00_Project_State.cfg");
  if (!FileExists(stateFile)) {
    message = "Existing target checkpoint state is missing: " + stateFile;
    return false;
  }
  if (!ProjectStateIsWhole(stateFile, message)) return false;
  if (!LoadProjectState(fresh)) {
    message = "Existing target resume checkpoint could not load project state.";
    return false;
  }
  const ProjectStateRecord& project = CurrentProject();
  // The folder comes from the state file, which could name another workspace, so it must equal the
  // one derived from the manifest before the run adopts it.
  if (UpperTrim(project.ProjectFolder) != UpperTrim(workspace)) {
    message = "Existing target resume checkpoint resolved outside the authoritative target workspace.";
    return false;
  }
  // A state without a target ID is accepted here; ResumeTargetFromProjectState compares the ID
  // even when it is blank.
  if (!TrimView(project.TargetSpecId).empty() && UpperTrim(project.TargetSpecId) != UpperTrim(TargetId())) {
    message = "Existing target resume checkpoint belongs to a different target ID.";
    return false;
  }
  CurrentCliRun().ProjectFolder = project.ProjectFolder;
  message = "Resuming the existing authoritative target checkpoint at " + std::string(project.ProjectFolder) + ".";
  return true;
}

// Stricter than ResumeTargetFromRunManifest: the saved state itself must carry the run's spec path
// and target ID. On failure `message` stays empty when a file is missing or the run is not
// resumable, and is filled for a damaged state or a different identity.
bool ResumeTargetFromProjectState(std::string_view runId, std::string& message) {
  message.clear();
  const std::string fresh = FreshTargetPath();
  const std::string stateFile = JoinPath(FreshTargetWorkspace(), "00_Project_State.cfg");
  // The order matters: || stops at the first failure, so ProjectStateIsWhole sees only an existing
  // file and LoadProjectState only a whole one.
  if (fresh.empty() || !FolderExists(fresh) || !FileExists(RunManifestPath(runId)) || !RunManifestResumable(runId) ||
      !FileExists(stateFile) || !ProjectStateIsWhole(stateFile, message) || !LoadProjectState(fresh)) {
    return false;
  }
  const ProjectStateRecord& project = CurrentProject();
  if (UpperTrim(project.TargetSpecPath) != UpperTrim(CurrentCliRun().TargetSpecPath) ||
      UpperTrim(project.TargetSpecId) != UpperTrim(TargetId())) {
    message = "Existing checkpoint identity does not match the active target specification.";
    return false;
  }
  CurrentCliRun().ProjectFolder = project.ProjectFolder;
  message = "Resuming the existing target checkpoint by verified project-state identity at " +
            std::string(project.ProjectFolder) + ".";
  return true;
}

std::string PreflightReportPath(std::string_view runId) {
  return JoinPath(RunFolderPath(runId), "target_spec_provider_preflight.cfg");
}

std::string PreflightValueText(std::string_view value) {
  // CR LF goes first: "a\r\nb" becomes "a | b", whereas replacing the bare line feed first would
  // leave a stray carriage return before the bar.
  std::string text = ReplaceAll(ReplaceAll(value, "\r\n", " | "), "\n", " | ");
  return Trim(ReplaceAll(text, "\t", " "));
}

// Validation comes before the branch, so it applies to offline runs too. With test providers on, a
// short report is written and the preflight passes without contacting a provider.
bool TargetProviderPreflight(std::string_view specPath, std::string_view runId, std::string& message) {
  message.clear();
  bool passed = false;
  if (ValidateTargetScopeManifest(message)) {
    // Validation leaves its success sentence in `message`; it is cleared so that only the
    // preflight's own outcome reaches the caller.
    message.clear();
    if (TestProvidersOn()) {
      PreflightReport report;
      report.Add("TargetId", TargetId()).Line("ProviderMode=OfflineFixture");
      report.Add("ModelPolicy", Manifest("Target", "RequiredModel"));
      report.Line("AuthenticatedInventory=NotApplicable").Line("NoSubstitution=Yes");
      report.Write(runId);
      message = "ProviderMode=OfflineFixture; live provider preflight intentionally not used.";
      return true;
    }
    passed = PreflightLive(runId, message);
  }
  if (!passed) WriteBlockedPreflightReport(specPath, runId, message);
  return passed;
}

// Also works when the manifest failed validation: missing values become empty entries instead of
// stopping the report. Without a run ID there is no run folder to write into, so nothing is
// written.
void WriteBlockedPreflightReport(std::string_view specPath, std::string_view runId, std::string_view reason) {
  if (TestProvidersOn() || Trim(runId).empty()) return;
  const std::string provider = UpperTrim(Manifest("Target", "RequiredProvider"));
  PreflightReport report;
  report.Add("TargetId", PreflightValueText(TargetId()));
  report.Add("TargetSpecPath", PreflightValueText(specPath)).Line("ProviderMode=Live");
  report.Add("RequiredProvider", PreflightValueText(provider));
  report.Add("RequiredModel", PreflightValueText(Trim(Manifest("Target", "RequiredModel"))));
  report.Add("ConfiguredWorkflowRoutes", PreflightValueText(ConfiguredRoutes())).Line("Status=Blocked");
  report.Add("Reason", PreflightValueText(reason));
  report.Add("ProviderHttpArtifactRoot", PreflightValueText(ProviderHttpArtifactFolder()));
  report.Line("AuthenticatedInventory=NotVerified");
  report.Add("FreshTargetProjectFolder", PreflightValueText(FreshTargetWorkspace()));
  report.Line("NoSubstitution=Yes").Line("ResumeSupported=Yes");
  report.Add("ResumeCommand", PreflightValueText("Velmaris.exe " + CommandLineText()));
  report.Line("CheckpointStatus=NotStarted; provider preflight blocked before target creation");
  report.Add("RunManifest", RunManifestPath(runId)).Add("LastUpdated", TimeStampText());
  // OpenCode and an unsupported or missing provider share the last branch, which has no fixed
  // endpoint to name.
  if (provider == "LMSTUDIO") {
    report.Line("InventoryEndpoint=/api/v1/models");
    AddNativeInventory(report).Line("LoadedInstance=NotVerified");
  } else if (provider == "AGNES") {
    report.Line("InventoryEndpoint=/v1/models");
    AddAgnesInventory(report);
  } else {
    report.Line("InventoryEndpoint=ProviderSpecific");
  }
  report.Write(runId);
}

// Runs the CLI and reads the list back from the captured stdout file, which stays on disk as the
// artifact named in the report. `models` is filled even when the wanted model is not in it.
bool CheckOpenCodeModelInventory(std::string_view model, std::string& models, std::string& detail) {
  models.clear();
  detail.clear();
  const std::string executable = OpenCodeCliPath();
  if (executable.empty()) {
    detail = "OpenCode CLI was not found.";
    return false;
  }
  MakeFolderTree(ProviderHttpArtifactFolder());
  // The executable is one quoted word of the command: no path can change what the command does.
  const std::string command = ShellQuote(executable) + " models opencode";
  int exitCode = -1;
  const std::string stdoutFile = HttpArtifact("opencode_models.txt");
  if (!RunCommandCapture(AppRoot(), command, stdoutFile, HttpArtifact("opencode_models.stderr.txt"),
                         HttpArtifact("opencode_models.exitcode.txt"), exitCode, detail, kOpenCodeInventoryTimeoutMs)) {
    return false;
  }
  models = StripTrailingNewlines(ReadTextFile(stdoutFile));
  if (Trim(models).empty()) {
    detail = "OpenCode model inventory returned no models.";
    return false;
  }
  for (const std::string& line : SplitLines(models)) {
    // Whole lines are compared, trimmed and ignoring case, so a wanted model "m" is not satisfied
    // by a line "m-large".
    if (SameTextIgnoringCase(Trim(line), Trim(model))) {
      detail = "OpenCode model inventory verified.";
      return true;
    }
  }
  detail = "Exact OpenCode model is not available; Velmaris will not substitute another model.";
  return false;
}

}  // namespace velmaris
