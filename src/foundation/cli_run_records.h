#pragma once
// Records of a command-line run: the run folder under Build/Tests/CliRuns, its run manifest (rewritten
// atomically on every update), one Markdown step report per finished step, and the heartbeat that shows
// which long operation is active.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velmaris {

class FileLock;

/// Exit codes of command-line runs (`CliStatusName` gives their names).
enum CliStatusCode : int {
  kCliOk = 0,
  kCliRunning = 1,
  kCliBadArgs = 2,
  kCliPrecondition = 3,
  kCliProvider = 4,
  kCliBoardBlocked = 5,
  kCliBuildOrTest = 6,
  kCliNothingToDo = 7,
};

/// The current command-line run and its heartbeat (one per process).
struct CliRunContext {
  std::string RunId;  // already passed through SafeIdentifier; empty when no run is active
  std::string Command;
  std::string ProjectFolder;
  int32_t UseTestProviders = 0;  // test-provider mode; set and read by the command line and the providers
  std::string TargetSpecPath;    // survives ClearCliRunContext
  std::string HeartbeatOperation;
  std::string HeartbeatStartedAt;
  std::string HeartbeatLastActivity;
  double HeartbeatStartTick = 0;  // 32-bit tick count in milliseconds at the start; 0 when none
  std::string HeartbeatState;     // "Active", "Stopped" or empty
  std::string HeartbeatProgress;  // where a long operation stands (one line); empty when none is shown
  // The step report the last WriteStepReport could not write; empty once one was written. Survives
  // ClearCliRunContext: the terminal's last line says whether the run's last report stands.
  std::string UnwrittenStepReport;
  // Set while a run holds its publications until its last check passed (see PublicationHold).
  bool HoldPublication = false;
};

/// Holds the run's publications while it lives: a readiness run publishes nothing meanwhile, and the run that made
/// the outermost hold publishes once every check after the readiness passed, so that a run which fails later leaves
/// no published result and no completion marker. A hold inside another one changes nothing.
class PublicationHold {
 public:
  PublicationHold();
  ~PublicationHold();
  PublicationHold(const PublicationHold&) = delete;
  PublicationHold& operator=(const PublicationHold&) = delete;
  /// True when no hold was in place before this one: the run that made it publishes.
  bool Outermost() const { return !previous_; }

 private:
  bool previous_;
};

/// The process-wide run context.
CliRunContext& CurrentCliRun();

// ---- paths and ids ----

std::string CliRunsFolder();
/// A new run id from the local time (12-13-2026_17_45_46) after `prefix`. When that run folder exists already
/// (two runs in the same second), "_2", "_3", ... is appended; the folder of the returned id is created.
std::string NewRunId(std::string_view prefix = "");
std::string RunFolderPath(std::string_view runId);
std::string RunManifestPath(std::string_view runId);
/// step_NNN_<stage>_<action>.md; numbers above 999 are written whole.
std::string StepReportPath(std::string_view runId, int stepNumber, std::string_view stage, std::string_view action);
int CountStepReports(std::string_view runId);
/// The path of the run's step report with the highest step number; empty when the run has none.
std::string LatestStepReportPath(std::string_view runId);
int NextStepNumber(std::string_view runId);
std::string CurrentDirectoryText();
/// OK, RUNNING, BADARGS, PRECONDITION, PROVIDER, BOARD_BLOCKED, BUILD_OR_TEST, NOTHINGTODO or ERROR_<code>.
std::string CliStatusName(int code);
/// CR LF and LF become " | ", a TAB a blank, then trimmed.
std::string OneLineText(std::string_view text);

// ---- context ----

void SetCliRunContext(std::string_view runId, std::string_view command, std::string_view projectFolder);
void ClearCliRunContext();
bool IsCliRunActive();

// ---- writers ----

/// Running, Complete or Blocked for a manifest update.
std::string WorkflowStateOf(std::string_view lastItem, std::string_view lastStatus, int exitCode);

/// A run that a window ended (its Cancel or Close): its manifest, while it still says Running (the run could not write
/// its end) or names only the signal that stopped it (workflow:stop), says "Canceled" with `how` as its last status,
/// so that nobody reads the end as a run stopped or killed from outside. False when there is no such manifest or it
/// could not be written.
bool RecordRunCanceled(std::string_view runId, std::string_view how);

bool WriteRunManifest(std::string_view runId, std::string_view projectFolder, std::string_view command,
                      std::string_view lastItem, std::string_view lastStatus, int exitCode, int currentRound,
                      int currentFrontier, int processedStubs, std::string_view lastStubId,
                      std::string_view lastStubName, std::string_view detail);
/// WriteRunManifest for the active run; nothing outside a run.
void UpdateRunManifest(std::string_view lastItem, std::string_view lastStatus, int exitCode, int currentRound,
                       int currentFrontier, int processedStubs, std::string_view lastStubId,
                       std::string_view lastStubName, std::string_view detail);
bool WriteStepReport(std::string_view runId, std::string_view stage, std::string_view action,
                     std::string_view command, std::string_view project, std::string_view started,
                     std::string_view ended, std::string_view details, std::string_view status, int exitCode);

/// When a write of this process found no room on its disk: the disk, the path and what to do ("The disk is full: no
/// room on the file system mounted at ... to write .... Make room there and run the same command again; the run goes
/// on where it stopped."). Empty while every write found room.
std::string DiskFullStopText();

/// The step a run stopped by a signal records: stage "workflow", action "stop".
inline constexpr std::string_view kStopStage = "workflow";
inline constexpr std::string_view kStopAction = "stop";

/// Records that the run `runId` was stopped (by a signal): a step report workflow:stop with `status` and `exitCode`
/// (started at `started`, ended now, for the project its manifest names), and its manifest with that step as the
/// last item, the exit code and `WorkflowState` Blocked, a heartbeat shown as stopped, everything else as it was.
/// Reads nothing of the run context, so it may run beside the run's own thread. Whether both files were written.
bool RecordRunStop(std::string_view runId, std::string_view command, std::string_view started,
                   std::string_view status, int exitCode);

/// True when the run's folder takes new files (it is created when missing): a run whose records cannot be written
/// must say so, or its stale manifest would be taken for its outcome.
bool RunRecordWritable(std::string_view runId);

/// The run folder of one run id, held by this process for as long as its run keeps records there (an exclusive
/// lock on `run.lock` in the folder, let go with the object or the process). A second run given the id of a run that
/// is going on finds it taken and must write nothing into that run's folder.
class RunFolderClaim {
 public:
  RunFolderClaim();
  ~RunFolderClaim();
  RunFolderClaim(const RunFolderClaim&) = delete;
  RunFolderClaim& operator=(const RunFolderClaim&) = delete;

  /// Claims the folder of `runId` (creating it when missing). False only when another process holds it; a folder
  /// that cannot be made or locked is no refusal (the run says so when it writes its records).
  bool Take(std::string_view runId);

 private:
  std::unique_ptr<FileLock> lock_;
};

/// "The run id <id> belongs to a run that is still going on; ..." for a run refused by a taken run folder.
std::string RunIdInUseText(std::string_view runId);

// ---- readers ----

std::string RunManifestValue(std::string_view key, std::string_view defaultValue);
int ProcessedStubsCount();
std::string LastStubIdOfRun();
std::string LastStubNameOfRun();

// ---- heartbeat ----

void StartHeartbeat(std::string_view operation, std::string_view detail);
void TouchHeartbeat(std::string_view detail);
void StopHeartbeat(std::string_view detail);
/// Sets the progress a long operation shows (a board review's attempt and last rejection): every manifest written
/// while it is not blank carries it as `HeartbeatProgress`, also those of the provider requests the operation makes
/// in between. An empty text ends it. Writes nothing itself.
void SetHeartbeatProgress(std::string_view progress);
/// Seconds since the heartbeat's start with one decimal ("12.5"); "0.0" without a heartbeat.
std::string HeartbeatElapsedText();

}  // namespace velmaris
