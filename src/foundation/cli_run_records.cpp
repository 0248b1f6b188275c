/*
 * Keeps the record of a command-line run on disk: a folder per run id with a manifest and a
 * numbered report for each step. WriteRunManifest builds the manifest anew from its arguments, the
 * shared context of CurrentCliRun() and the open project's execution file, so a heartbeat first
 * reads back the counters it wants to keep. Setting the context makes a run active; without one,
 * manifest updates and the start, touch and stop of a heartbeat do nothing. RecordRunStop and
 * RecordRunCanceled instead edit the manifest already on disk and keep its other lines.
 */
#include "foundation/cli_run_records.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/config_text.h"
#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/clock.h"
#include "platform/disk_room.h"
#include "platform/environment.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/confinement/sandbox.h"

namespace velmaris {
namespace {

// Pairs an exit code with the word that step reports print beside it.
struct StatusName {
  int code;
  const char* name;
};

// Code 1 stands for a run still going on, and WorkflowStateOf relies on that; codes outside the
// table are named by CliStatusName.
constexpr std::array<StatusName, 8> kStatusNames{{
    {0, "OK"},
    {1, "RUNNING"},
    {2, "BADARGS"},
    {3, "PRECONDITION"},
    {4, "PROVIDER"},
    {5, "BOARD_BLOCKED"},
    {6, "BUILD_OR_TEST"},
    {7, "NOTHINGTODO"},
}};

bool IsBlank(std::string_view text) { return TrimView(text).empty(); }

/// The five values a heartbeat repeats from the current manifest.
struct ManifestCounters {
  // The defaults are the values WriteRunManifest leaves out: a round of 0 and negative counts
  // produce no line.
  int round = 0;
  int frontier = -1;
  int processed = -1;
  std::string lastStubId;
  std::string lastStubName;
};

// Must run before the manifest is rewritten, since a value not passed on would vanish from the new
// text.
ManifestCounters ReadManifestCounters() {
  ManifestCounters c;
  c.lastStubName = RunManifestValue("LastStubName", "");
  c.lastStubId = RunManifestValue("LastStubId", "");
  c.processed = RoundedNumber(RunManifestValue("ProcessedStubs", "-1"));
  c.frontier = RoundedNumber(RunManifestValue("CurrentFrontier", "-1"));
  c.round = RoundedNumber(RunManifestValue("CurrentRound", "0"));
  return c;
}

void UpdateFromHeartbeat(std::string_view item, std::string_view detail) {
  ManifestCounters c = ReadManifestCounters();
  // Exit code 1 keeps the workflow state at "Running", also for the heartbeat that reports a stop.
  // The detail serves as the last status as well.
  UpdateRunManifest(item, detail, 1, c.round, c.frontier, c.processed, c.lastStubId, c.lastStubName, detail);
}

// Copies the state of the current attempt from the open project's execution file into the
// manifest. Without an open project or that file it adds nothing.
void AddCompletionKeys(std::string& text) {
  if (!IsProjectOpen()) return;
  const std::string runtime = ExecutionRuntimePath();
  if (runtime.empty() || !FileExists(runtime)) return;
  auto value = [&](std::string_view key, std::string_view def = "") {
    return IniRead(runtime, "Execution", key, def);
  };
  AddConfigLine(text, "CompletionActiveTargetId", value("ActiveTargetId"));
  AddConfigLine(text, "CompletionAttemptNumber", value("AttemptNumber", "0"));
  AddConfigLine(text, "CompletionState", value("State"));
  AddConfigLine(text, "CompletionBuildResult", value("BuildResult"));
  AddConfigLine(text, "CompletionTestResult", value("TestResult"));
  AddConfigLine(text, "CompletionInspectResult", value("InspectResult"));
  AddConfigLine(text, "CompletionCandidateOrigin", value("CandidateOrigin"));
  const std::string attempt = value("LastAttemptFolder");
  AddConfigLine(text, "CompletionLastAttemptFolder", attempt);
  // The receipt paths are built from the attempt folder, so without one there is nothing to point
  // to. The first three are listed whether or not the files exist yet; the metrics file only when
  // it does.
  if (IsBlank(attempt)) return;
  AddConfigLine(text, "CompletionBuildReceipt", JoinPath(attempt, "build_exitcode.txt"));
  AddConfigLine(text, "CompletionTestReceipt", JoinPath(attempt, "test_exitcode.txt"));
  AddConfigLine(text, "CompletionAttemptEvidence", JoinPath(attempt, "attempt_evidence.cfg"));
  const std::string metrics = JoinPath(attempt, "attempt_metrics.cfg");
  if (FileExists(metrics)) AddConfigLine(text, "CompletionAttemptMetrics", metrics);
}

}  // namespace

// One context for the whole process, made on first use. Callers get a reference and change it in
// place.
CliRunContext& CurrentCliRun() {
  static CliRunContext context;
  return context;
}

// Remembers the earlier value instead of assuming false, so holds can be nested: the end of an
// inner hold leaves the flag true, and the end of the outer one restores what was there before.
PublicationHold::PublicationHold() : previous_(CurrentCliRun().HoldPublication) {
  CurrentCliRun().HoldPublication = true;
}

PublicationHold::~PublicationHold() { CurrentCliRun().HoldPublication = previous_; }

// ---- paths and ids ----

std::string CliRunsFolder() { return JoinPath(AppRoot(), "Build/Tests/CliRuns"); }

// Builds an id from the prefix and the current time. When that folder exists already, "_2", "_3"
// and so on are tried until a name is free.
std::string NewRunId(std::string_view prefix) {
  const std::string base = std::string(prefix) + SafeIdentifier(TimeStampText());
  std::string id = base;
  for (int suffix = 2; GetPathKind(RunFolderPath(id)) != PathKind::Missing; ++suffix) {
    id = base + "_" + std::to_string(suffix);
  }
  // Created at once, so that the next call finds the id taken even before anything is written for
  // this run.
  MakeFolderTree(RunFolderPath(id));
  return id;
}

// The other paths of a run are built on this one, so an id is cleaned the same way everywhere and
// a raw and a cleaned id lead to the same folder as long as cleaning twice changes nothing more.
std::string RunFolderPath(std::string_view runId) { return JoinPath(CliRunsFolder(), SafeIdentifier(runId)); }

std::string RunManifestPath(std::string_view runId) { return JoinPath(RunFolderPath(runId), "run_manifest.cfg"); }

std::string StepReportPath(std::string_view runId, int stepNumber, std::string_view stage, std::string_view action) {
  char number[16];
  // Step 7 of stage "Coding" with action "Next" becomes "step_007_coding_Next.md": the stage is
  // lower-cased, the action keeps its case. The "step_" prefix and ".md" ending are what the
  // counting functions search for.
  std::snprintf(number, sizeof number, "%03d", stepNumber);
  std::string name = "step_";
  name.append(number).append("_").append(LowerText(SafeIdentifier(stage)));
  name.append("_").append(SafeIdentifier(action)).append(".md");
  return JoinPath(RunFolderPath(runId), name);
}

int CountStepReports(std::string_view runId) {
  int count = 0;
  for (const FolderEntry& entry : ListFolder(RunFolderPath(runId))) {
    // A link of a report's name takes its number too (it is never written through).
    if ((entry.kind == PathKind::File || entry.link) && MatchesPattern(entry.name, "step_*.md")) ++count;
  }
  return count;
}

// Compares the numbers and not the names, because by name "step_1000_" would sort before
// "step_999_". Only regular files qualify, and the result is empty when there is no numbered
// report.
std::string LatestStepReportPath(std::string_view runId) {
  std::string latest;
  int highest = 0;
  for (const FolderEntry& entry : ListFolder(RunFolderPath(runId))) {
    if (entry.kind != PathKind::File || !MatchesPattern(entry.name, "step_*.md")) continue;
    const int number = RoundedNumber(std::string_view(entry.name).substr(5));  // the digits after "step_"
    if (number > highest) {
      highest = number;
      latest = JoinPath(RunFolderPath(runId), entry.name);
    }
  }
  return latest;
}

// With three reports present the next is 4. The number is only reserved while the caller holds the
// step lock, as WriteStepReportFile does.
int NextStepNumber(std::string_view runId) { return CountStepReports(runId) + 1; }

std::string CurrentDirectoryText() { return CurrentFolder(); }

// Code 5 gives "BOARD_BLOCKED"; a code without an entry, say 42, gives "ERROR_42".
std::string CliStatusName(int code) {
  for (const StatusName& s : kStatusNames) {
    if (s.code == code) return s.name;
  }
  return "ERROR_" + std::to_string(code);
}

std::string OneLineText(std::string_view text) {
  // The pair goes first: if LF were replaced before it, the CR left over would add a second
  // separator for the same line break.
  std::string t = ReplaceAll(text, "\r\n", " | ");
  t = ReplaceAll(t, "\n", " | ");
  t = ReplaceAll(t, "\t", " ");
  // A lone CR cannot stay either: it would end the line for readers that split at CR.
  t = ReplaceAll(t, "\r", " | ");
  return Trim(t);
}

// ---- context ----

void SetCliRunContext(std::string_view runId, std::string_view command, std::string_view projectFolder) {
  // Sets only what identifies the run; heartbeat fields are left to the heartbeat functions. From
  // here on IsCliRunActive() is true, provided the cleaned id is not blank.
  CliRunContext& c = CurrentCliRun();
  c.RunId = SafeIdentifier(runId);
  c.Command = std::string(command);
  c.ProjectFolder = std::string(projectFolder);
}

// Ends the active run and forgets its heartbeat. HoldPublication is not touched, as
// PublicationHold puts that flag back itself.
void ClearCliRunContext() {
  CliRunContext& c = CurrentCliRun();
  c.RunId.clear();
  c.Command.clear();
  c.ProjectFolder.clear();
  c.HeartbeatOperation.clear();
  c.HeartbeatStartedAt.clear();
  c.HeartbeatLastActivity.clear();
  c.HeartbeatState.clear();
  c.HeartbeatProgress.clear();
  c.HeartbeatStartTick = 0;
}

bool IsCliRunActive() { return !IsBlank(CurrentCliRun().RunId); }

// ---- writers ----

std::string WorkflowStateOf(std::string_view lastItem, std::string_view lastStatus, int exitCode) {
  // Tested first, so a supervisor's limit or block wins over any exit code, including the running
  // code 1.
  if (lastItem == "supervisor:limit" || lastItem == "supervisor:blocked") return "Blocked";
  const std::string status = UpperText(lastStatus);
  if (exitCode == 0 && status.find("WORKFLOW-ONLY FIXTURE COMPLETED") != std::string::npos) return "Complete";
  // Completion needs all three: one of the two closing items, exit code 0 and "READY=YES" in the
  // status. The status is compared in upper case, the item exactly as written.
  if ((lastItem == "workflow:project-completed" || lastItem == "workflow:project-ready") && exitCode == 0 &&
      status.find("READY=YES") != std::string::npos) {
    return "Complete";
  }
  if (exitCode == 1) return "Running";
  // Whatever is left counts as blocked, also a single step that ended with code 0 without
  // completing the workflow.
  return "Blocked";
}

bool WriteRunManifest(std::string_view runId, std::string_view projectFolder, std::string_view command,
                      std::string_view lastItem, std::string_view lastStatus, int exitCode, int currentRound,
                      int currentFrontier, int processedStubs, std::string_view lastStubId,
                      std::string_view lastStubName, std::string_view detail) {
  MakeFolderTree(RunFolderPath(runId));
  // The heartbeat and target fields come from the shared context even when the caller passes its
  // own run id, project and command.
  const CliRunContext& c = CurrentCliRun();
  const std::string code = std::to_string(exitCode);

  std::string text;
  AddTextLine(text, "[Run]");
  AddConfigLine(text, "RunId", SafeIdentifier(runId));
  // The command line may carry a key (a provider override, an input text): it is recorded redacted.
  const std::string recordedCommand = RedactSecrets(command);
  AddConfigLine(text, "Command", recordedCommand);
  AddConfigLine(text, "ProjectFolder", projectFolder);
  AddConfigLine(text, "LastItem", lastItem);
  AddConfigLine(text, "LastStatus", OneLineText(EscapeControlBytes(lastStatus)));
  AddConfigLine(text, "StepExitCode", code);
  AddConfigLine(text, "LastExitCode", code);
  AddConfigLine(text, "WorkflowState", WorkflowStateOf(lastItem, lastStatus, exitCode));
  // The limits differ on purpose of the values: round 0 means no round, while a frontier or
  // processed count of 0 is a real value and only negative ones are left out.
  if (currentRound > 0) AddConfigLine(text, "CurrentRound", std::to_string(currentRound));
  if (currentFrontier >= 0) AddConfigLine(text, "CurrentFrontier", std::to_string(currentFrontier));
  if (processedStubs >= 0) AddConfigLine(text, "ProcessedStubs", std::to_string(processedStubs));
  if (!IsBlank(lastStubId)) AddConfigLine(text, "LastStubId", lastStubId);
  if (!IsBlank(lastStubName)) AddConfigLine(text, "LastStubName", OneLineText(lastStubName));
  if (!IsBlank(detail)) AddConfigLine(text, "Detail", OneLineText(EscapeControlBytes(detail)));
  // Appears once a heartbeat has been started in this run; after a stop the operation name stays,
  // so the lines stay too, with state "Stopped".
  if (!IsBlank(c.HeartbeatOperation)) {
    AddConfigLine(text, "HeartbeatOperation", OneLineText(c.HeartbeatOperation));
    AddConfigLine(text, "HeartbeatStartedAt", OneLineText(c.HeartbeatStartedAt));
    AddConfigLine(text, "HeartbeatLastActivity", OneLineText(c.HeartbeatLastActivity));
    AddConfigLine(text, "HeartbeatElapsedSeconds", HeartbeatElapsedText());
    AddConfigLine(text, "HeartbeatState", c.HeartbeatState.empty() ? std::string("Stopped") : c.HeartbeatState);
    if (!IsBlank(c.HeartbeatProgress)) AddConfigLine(text, "HeartbeatProgress", c.HeartbeatProgress);
  }
  // Only a run with a target spec is marked as resumable. The resume command is made from the
  // redacted command line, so a key removed there is missing here as well.
  if (!IsBlank(c.TargetSpecPath)) {
    AddConfigLine(text, "TargetSpecPath", c.TargetSpecPath);
    AddConfigLine(text, "ResumeSupported", "Yes");
    AddConfigLine(text, "ResumeCommand", "Velmaris.exe " + recordedCommand);
    AddConfigLine(text, "ProviderPreflightReceipt", "target_spec_provider_preflight.cfg");
  }
  AddCompletionKeys(text);
  AddConfigLine(text, "LastUpdated", TimeStampText());
  // Replaced in one piece, so a reader such as RecordRunCanceled or a heartbeat does not meet a
  // half-written manifest.
  return WriteTextFileAtomic(RunManifestPath(runId), text);
}

void UpdateRunManifest(std::string_view lastItem, std::string_view lastStatus, int exitCode, int currentRound,
                       int currentFrontier, int processedStubs, std::string_view lastStubId,
                       std::string_view lastStubName, std::string_view detail) {
  // Lets code shared with runs outside the command line call this freely; without an active run
  // nothing is written.
  if (!IsCliRunActive()) return;
  const CliRunContext& c = CurrentCliRun();
  WriteRunManifest(c.RunId, c.ProjectFolder, c.Command, lastItem, lastStatus, exitCode, currentRound,
                   currentFrontier, processedStubs, lastStubId, lastStubName, detail);
}

namespace {

/// The step report of the Data model, written under the run folder's step lock: whether the file was written.
/// Reads nothing of the run context, so a stop may write it from the thread that watches for signals.
bool WriteStepReportFile(std::string_view runId, std::string_view stage, std::string_view action,
                         std::string_view command, std::string_view project, std::string_view started,
                         std::string_view ended, std::string_view details, std::string_view status, int exitCode,
                         std::string& path) {
  // Processes that share one run id number their reports in turn: the number is taken and its report written
  // under the run folder's step lock, so no report ever overwrites another's.
  const std::string folder = RunFolderPath(runId);
  // The folder has to exist before the lock file can be made in it. The lock is held by a local
  // object, so it is released on return, after the report is written.
  MakeFolderTree(folder);
  const FileLock claim(JoinPath(folder, ".step.lock"), std::chrono::seconds(30));
  const int step = NextStepNumber(runId);
  std::string text;
  auto line = [&](std::string_view a, std::string_view b = "") { AddTextLine(text, std::string(a) + std::string(b)); };
  line("# CLI Step Report");
  line("");
  line("- Run ID: ", runId);
  line("- Step: ", std::to_string(step));
  line("- Stage: ", stage);
  line("- Action: ", action);
  line("- Command: ", RedactSecrets(command));
  line("- Project: ", project);
  line("- Started: ", started);
  line("- Ended: ", ended);
  line("- ExitCode: ", std::to_string(exitCode) + " (" + CliStatusName(exitCode) + ")");
  if (UnconfinedRunsAllowed()) line("- Sandbox: ", UnconfinedRunsLogLine());
  line("");
  line("## Status");
  line(status);
  if (!IsBlank(details)) {
    line("");
    line("## Details");
    line(details);
  }
  // The status and details quote programs and providers: their control bytes are shown, not obeyed. Written
  // atomically, so that a report stands whole or not at all, also on a full disk; and only where nothing
  // stands yet (a report is never replaced, nor a pipe or a link put in its place).
  path = StepReportPath(runId, step, stage, action);
  return GetPathKindNoFollow(ToDiskPath(path)) == PathKind::Missing &&
         WriteTextFileAtomic(path, EscapeControlBytes(text));
}

/// The manifest text with the values of `values` put in place of those of their keys (keys it lacks are added
/// before `LastUpdated`), every other line kept as it was.
std::string ManifestWithValues(const std::string& manifest,
                               const std::vector<std::pair<std::string, std::string>>& values) {
  std::vector<bool> placed(values.size(), false);
  std::string text;
  auto addMissing = [&] {
    for (size_t i = 0; i < values.size(); ++i) {
      if (!placed[i]) AddConfigLine(text, values[i].first, values[i].second);
      placed[i] = true;
    }
  };
  for (const std::string& line : SplitLines(manifest)) {
    const std::string key = line.substr(0, line.find('='));
    if (key == "LastUpdated") addMissing();
    bool replaced = false;
    for (size_t i = 0; i < values.size() && !replaced; ++i) {
      // A line without "=", such as the section header, is never replaced, even when its text
      // equals a key. The value index found here also marks the key as placed, so it is not added
      // again later.
      if (values[i].first != key || line.find('=') == std::string::npos) continue;
      AddConfigLine(text, key, values[i].second);
      placed[i] = replaced = true;
    }
    if (!replaced) AddTextLine(text, line);
  }
  // Covers a manifest without a LastUpdated line, such as the short one RecordRunStop starts from.
  addMissing();
  return text;
}

}  // namespace

// Records a finished step twice, as a report and as the manifest's last item, and succeeds only
// when both were written.
bool WriteStepReport(std::string_view runId, std::string_view stage, std::string_view action,
                     std::string_view command, std::string_view project, std::string_view started,
                     std::string_view ended, std::string_view details, std::string_view status, int exitCode) {
  std::string path;
  const bool written =
      WriteStepReportFile(runId, stage, action, command, project, started, ended, details, status, exitCode, path);
  // Holds the path of the report that failed, and is emptied by the next one that succeeds.
  CurrentCliRun().UnwrittenStepReport = written ? std::string() : path;
  // The "stage:action" form is what WorkflowStateOf compares, as in "workflow:project-completed".
  const std::string item = std::string(stage) + ":" + std::string(action);
  // Written before the two results are combined, so a failed report does not keep the manifest
  // from being updated.
  const bool manifest = WriteRunManifest(runId, project, command, item, status, exitCode, 0, 0, 0, "", "", "");
  return written && manifest;
}

// Empty when no write has failed for lack of room, which lets a caller use the text itself as the
// test.
std::string DiskFullStopText() {
  const std::optional<NoRoomWrite> full = FirstNoRoomWrite();
  if (!full) return {};
  return NoRoomText(*full) + " Make room there and run the same command again; the run goes on where it stopped.";
}

// Records the stop of a run by its id alone, taking the project from the manifest instead of the
// context, so that it can run while another thread is using that context.
bool RecordRunStop(std::string_view runId, std::string_view command, std::string_view started,
                   std::string_view status, int exitCode) {
  const std::string manifestPath = RunManifestPath(runId);
  std::string manifest = ReadTextFile(manifestPath);
  // A run stopped before its first manifest still gets one, made of the section header, id and
  // redacted command.
  if (IsBlank(manifest)) manifest = "[Run]\r\nRunId=" + SafeIdentifier(runId) + "\r\nCommand=" + RedactSecrets(command) + "\r\n";
  std::string project;
  for (const std::string& line : SplitLines(manifest)) {
    // 14 is the length of "ProjectFolder=". The project stays empty when the manifest does not
    // name one.
    if (line.rfind("ProjectFolder=", 0) == 0) project = line.substr(14);
  }
  std::string path;
  const bool written = WriteStepReportFile(runId, kStopStage, kStopAction, command, project, started,
                                           TimeStampText(), "", status, exitCode, path);
  const std::string code = std::to_string(exitCode);
  std::vector<std::pair<std::string, std::string>> values = {
      {"ProjectFolder", project},
      {"LastItem", std::string(kStopStage) + ":" + std::string(kStopAction)},
      {"LastStatus", OneLineText(status)},
      {"StepExitCode", code},
      {"LastExitCode", code},
      {"WorkflowState", "Blocked"},
  };
  // Only a manifest that already shows a heartbeat gets it marked as stopped; the leading line
  // break makes sure the key begins a line.
  if (manifest.find("\nHeartbeatState=") != std::string::npos) values.emplace_back("HeartbeatState", "Stopped");
  values.emplace_back("LastUpdated", TimeStampText());
  // The manifest comes first in the condition, so it is written even if the step report failed.
  return WriteTextFileAtomic(manifestPath, ManifestWithValues(manifest, values)) && written;
}

// Tests by really writing, in the same atomic way as the manifest, since an existing folder alone
// does not prove that files can be created in it. The probe file is deleted whatever the outcome.
bool RunRecordWritable(std::string_view runId) {
  const std::string folder = RunFolderPath(runId);
  if (!MakeFolderTree(folder)) return false;
  const std::string probe = JoinPath(folder, ".write-check");
  const bool written = WriteTextFileAtomic(probe, "");
  DeleteFileIfAny(probe);
  return written;
}

// Constructor and destructor are defined here, where FileLock is a complete type, as the
// destruction of the lock object needs.
RunFolderClaim::RunFolderClaim() = default;
RunFolderClaim::~RunFolderClaim() = default;

bool RunFolderClaim::Take(std::string_view runId) {
  // Gives up an earlier claim first; otherwise taking the same id again could meet this object's
  // own lock and look busy.
  lock_.reset();
  const std::string folder = RunFolderPath(runId);
  // True means that no other run was found, not that a lock is held. A folder that cannot be made
  // is left for RunRecordWritable to report.
  if (!MakeFolderTree(folder)) return true;
  auto lock = std::make_unique<FileLock>(JoinPath(folder, "run.lock"), std::chrono::milliseconds(0));
  // Busy only when the lock file could be opened but its lock could not be had at once. A lock
  // file that does not open says nothing about another run.
  const bool busy = lock->opened() && !lock->held();
  if (!busy) lock_ = std::move(lock);
  return !busy;
}

std::string RunIdInUseText(std::string_view runId) {
  return "The run id " + SafeIdentifier(runId) +
         " belongs to a run that is still going on; give this run another --run-id (or none).";
}

// ---- readers ----

std::string RunManifestValue(std::string_view key, std::string_view defaultValue) {
  // Read from disk on each call, so it reflects the last manifest written; without an active run
  // the caller's default comes back.
  if (!IsCliRunActive()) return std::string(defaultValue);
  return IniRead(RunManifestPath(CurrentCliRun().RunId), "Run", key, defaultValue);
}

// Defaults to 0, for callers that count, where ReadManifestCounters uses -1 to tell a missing
// value from zero.
int ProcessedStubsCount() { return RoundedNumber(RunManifestValue("ProcessedStubs", "0")); }
std::string LastStubIdOfRun() { return RunManifestValue("LastStubId", ""); }
std::string LastStubNameOfRun() { return RunManifestValue("LastStubName", ""); }

// ---- heartbeat ----

void StartHeartbeat(std::string_view operation, std::string_view detail) {
  if (!IsCliRunActive()) return;
  CliRunContext& c = CurrentCliRun();
  c.HeartbeatOperation = OneLineText(operation);
  c.HeartbeatStartedAt = TimeStampText();
  c.HeartbeatLastActivity = c.HeartbeatStartedAt;
  // Elapsed time is measured from this tick, while the text stamps above only serve the manifest's
  // readers.
  c.HeartbeatStartTick = static_cast<double>(TickCount32());
  c.HeartbeatState = "Active";
  UpdateFromHeartbeat("heartbeat:start", detail);
}

void TouchHeartbeat(std::string_view detail) {
  if (!IsCliRunActive()) return;
  CliRunContext& c = CurrentCliRun();
  // A touch without an active heartbeat, before the first start or after a stop, begins a new one
  // named "supervisor", and the start time begins anew with it.
  if (c.HeartbeatState != "Active") {
    StartHeartbeat("supervisor", detail);
    return;
  }
  c.HeartbeatLastActivity = TimeStampText();
  UpdateFromHeartbeat("heartbeat:touch", detail);
}

void StopHeartbeat(std::string_view detail) {
  if (!IsCliRunActive()) return;
  CliRunContext& c = CurrentCliRun();
  // Nothing was started in this run, so there is nothing to stop and the manifest stays as it is.
  if (IsBlank(c.HeartbeatOperation)) return;
  c.HeartbeatLastActivity = TimeStampText();
  c.HeartbeatState = "Stopped";
  UpdateFromHeartbeat("heartbeat:stop", detail);
}

// Only remembered here; it reaches the file with the next manifest that has a heartbeat operation
// to show.
void SetHeartbeatProgress(std::string_view progress) { CurrentCliRun().HeartbeatProgress = OneLineText(progress); }

std::string HeartbeatElapsedText() {
  const CliRunContext& c = CurrentCliRun();
  double seconds = 0;
  if (c.HeartbeatStartTick > 0) {
    seconds = (static_cast<double>(TickCount32()) - c.HeartbeatStartTick) / 1000.0;
    // The millisecond counter has 32 bits and starts again from 0 after 4294967.296 seconds, about
    // 49.7 days. Started at 4294960000 and read at 5000, the difference is -4294955.0, which
    // becomes 12.296 and prints as 12.3.
    if (seconds < 0) seconds += 4294967.296;
  }
  return FixedPointText(seconds, 1);
}

// Marks another run's manifest as canceled, addressed by id and without using the context. False
// when there is no manifest, when the run has already recorded another end, or when the write
// fails.
bool RecordRunCanceled(std::string_view runId, std::string_view how) {
  const std::string path = RunManifestPath(runId);
  if (!FileExists(path)) return false;
  std::string text = ReadTextFile(path);
  // A run still marked as running could not write its end; one that recorded its stop by the window's signal says
  // only the signal, where the window knows how it was ended.
  const IniSnapshot manifest(path);
  const bool stoppedBySignal =
      Trim(manifest.Read("Run", "LastItem", "")) == std::string(kStopStage) + ":" + std::string(kStopAction);
  if (Trim(manifest.Read("Run", "WorkflowState", "")) != "Running" && !stoppedBySignal) return false;
  // Only the state and the status text change; last item, exit codes and counters still show how
  // far the run came.
  text = IniSetKey(text, "Run", "WorkflowState", "Canceled");
  text = IniSetKey(text, "Run", "LastStatus", OneLineText(how));
  return WriteTextFileAtomic(path, text);
}

}  // namespace velmaris
