#pragma once
// The milestone supervisor behind `--until`: each iteration asks what the milestone still misses, picks one
// `stage:action` from the milestone's ladder, runs it through the action runner, writes a step report and lets
// the recovery rules decide on its exit code. Everything the loop reads or repairs goes through
// `SupervisorServices`, so a test can script the project and the action results without running the engines.

#include <functional>
#include <string>
#include <string_view>

#include "completion/target_refusal.h"
#include "definition/structure_brief.h"

namespace velmaris {

/// The project queries, repair operations and the action dispatch the supervisor relies on.
struct SupervisorServices {
  /// Runs one action (stage, action word, test project); every other action argument is empty.
  std::function<int(const std::string& stage, const std::string& action, const std::string& testProject,
                    std::string& details, std::string& message)>
      dispatch;
  std::function<bool(std::string_view milestone)> holds;
  std::function<bool()> structureReady;
  /// Whether the structure's lists and expected runs belong to the approved brief (unset: they do).
  std::function<StructureStanding()> structureStanding;
  /// Where the possibly wrong expected run of this number is corrected (the shown or the held-back runs) and the
  /// command that goes on from there (unset: not said).
  std::function<std::string(int runNumber)> expectedRunsCorrection;
  std::function<bool()> codeContextReady;
  std::function<bool()> refinedDescriptionPresent;
  std::function<bool()> rawDescriptionPresent;
  std::function<bool()> codeContextFilePresent;
  std::function<int(std::string_view state)> countCompletion;  // rows in InWork, NotStarted, ...
  std::function<int(std::string_view lifecycle)> countLifecycle;  // rows whose LifecycleState is this
  std::function<std::string()> registryText;
  /// SelectMasterListTarget or FindInWorkStubId of the registry text is not blank.
  std::function<bool(const std::string& registry)> targetPending;
  std::function<int()> frontierRound;
  std::function<int(int round)> frontierCountForRound;
  std::function<int()> pendingVerifyLevel;
  std::function<bool()> frontierAwaitsVerification;
  std::function<bool()> miniBasicOrForms;
  std::function<bool()> graphFrozen;
  /// The project runs on the program graph: before the freeze its stubs are split one level at a time.
  std::function<bool()> graphRoute;
  std::function<bool()> readinessReady;
  std::function<bool()> activeTargetImplemented;
  std::function<bool()> workflowOnlyFixture;   // the offline workflow-only fixture under test providers
  std::function<bool()> offlineTargetFixture;
  std::function<bool()> cSourceFamilyLive;     // a C project with test providers off
  std::function<int(std::string& message)> reopenPlaceholders;
  std::function<int(std::string& message)> reopenBlocked;
  std::function<int(std::string& message)> recoverHollow;
  std::function<int(std::string& message)> reopenEmptyCStubs;
  std::function<int(std::string& details)> routeReadinessFailure;
  std::function<bool(std::string& details)> reopenExhaustedTarget;
  std::function<bool(std::string& message)> stubsBoardRetry;
  std::function<bool()> todosEscalationPending;
  std::function<bool()> clearStaleTodosEscalation;
  std::function<bool(std::string& message)> publishCompletedResult;
  /// The provider routed to StubRefinement or Inspector is LM Studio.
  std::function<bool()> lmStudioRouted;
  std::function<bool(std::string& message)> lmStudioPreflight;
  std::function<bool()> splitThresholdNeedsCap;  // SplitThresholdOverride below 1 or above 2048
  std::function<void()> capSplitThreshold;
  std::function<std::string()> roundStatusSummary;
  std::function<std::string()> forceApprovalSummary;
  /// One update of the run manifest (item, status, exit code; zero counters) while a command-line run is active.
  std::function<void(std::string_view item, std::string_view status, int code)> manifest;
  /// A fingerprint of the project files the actions and repairs change; a "continue" needs a new one.
  std::function<std::string()> stateFingerprint;
  /// The last recorded refusal of a completion target (sequence 0 when none).
  std::function<TargetRefusal()> lastRefusal;
};

/// The services wired to the real engines and files of the open project.
SupervisorServices DefaultSupervisorServices();

/// Drives the open project until the milestone holds. Returns 0 reached, 2 unknown milestone, 3 precondition,
/// 4 provider, 5 board escalation or the code of a failed action; `message` holds the last word.
int CliRunUntil(const std::string& milestone, const std::string& test_project, const std::string& run_id,
                int max_iterations, std::string& message);
int RunSupervisor(const SupervisorServices& services, const std::string& milestone, const std::string& testProject,
                  const std::string& runId, int maxIterations, std::string& message);

/// The file of a run folder that says, on one line, why a supervised run stopped (the target refusal it stopped on,
/// else its last word), for the terminal line.
std::string RunRefusalPath(std::string_view runId);
/// Writes `text` to `path` of a run folder on one line (line breaks become spaces, secrets are masked), for the
/// terminal line; false when the file could not be written.
bool KeepRunLine(const std::string& path, std::string_view text);
/// The file of a run folder with a note for the terminal about a run that ended well but did nothing new (its
/// result was already published).
std::string RunNotePath(std::string_view runId);

/// Clears the Todos board escalation when the last completion attempt passed build, test and inspection.
bool ClearStaleTodosEscalation();
/// Row scan of the registry text: true at the first row that still needs completion work.
bool HasOpenCompletionRow(std::string_view registryText);

}  // namespace velmaris
