#include "app/supervisor.h"

#include <cstdlib>
#include <optional>

#include "app/cli_vocabulary.h"
#include "completion/attempt_inspection.h"
#include "foundation/cli_run_records.h"
#include "foundation/command_line.h"
#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "stubs/stub_registry.h"

namespace velmaris {
namespace {

constexpr std::string_view kProjectCompleted = "workflow:project-completed";
constexpr std::string_view kProjectReady = "workflow:project-ready";

void Log(std::string_view text) { AppendLogLine(AppLogPath(), text); }

bool IsProjectMilestone(std::string_view milestone) {
  return milestone == kProjectCompleted || milestone == kProjectReady;
}

/// What a ladder decided for one iteration.
struct Step {
  enum class Kind { kAction, kReached, kStop, kContinue };
  Kind kind = Kind::kReached;
  std::string action;
  int code = kCliOk;
  std::string message;
  bool approvalFollowUp = false;

  static Step Action(std::string key, bool followUp = false) {
    Step step;
    step.kind = Kind::kAction;
    step.action = std::move(key);
    step.approvalFollowUp = followUp;
    return step;
  }
  static Step Reached() { return Step{}; }
  static Step Stop(int code, std::string message) {
    Step step;
    step.kind = Kind::kStop;
    step.code = code;
    step.message = std::move(message);
    return step;
  }
  static Step Continue(std::string repair) {
    Step step;
    step.kind = Kind::kContinue;
    step.action = std::move(repair);
    return step;
  }
};

/// What the recovery rules made of one action's exit code.
struct Verdict {
  enum class Kind { kAccept, kContinue, kReached, kEnd };
  Kind kind = Kind::kAccept;
  int code = kCliOk;
};

class Supervisor {
 public:
  Supervisor(const SupervisorServices& services, std::string milestone, std::string testProject,
             std::string runId, int maxIterations, std::string& message)
      : s_(services),
        milestone_(std::move(milestone)),
        testProject_(std::move(testProject)),
        runId_(std::move(runId)),
        maxIterations_(maxIterations),
        message_(message) {}

  int Run() {
    // A run to the project's completion publishes at its end, once its last check passed, and only when no caller
    // holds the publication for a check of its own after it.
    std::optional<PublicationHold> hold;
    if (milestone_ == kProjectCompleted) hold.emplace();
    publishes_ = hold && hold->Outermost();
    return Finish(Drive());
  }

 private:
  // ---- records ----

  void Manifest(std::string_view item, std::string_view status, int code) const { s_.manifest(item, status, code); }
  void Manifest(std::string_view status) const { Manifest(milestone_, status, kCliRunning); }

  void OwnStepReport(std::string_view stage, std::string_view action, std::string_view details,
                     std::string_view status, int code) const {
    const std::string now = TimeStampText();
    WriteStepReport(runId_, stage, action, CommandLineText(), CurrentProject().ProjectFolder.str(), now, now,
                    details, status, code);
  }

  int Dispatch(const std::string& key, bool logged) {
    const std::size_t colon = key.find(':');
    const std::string stage = key.substr(0, colon);
    const std::string action = colon == std::string::npos ? std::string() : key.substr(colon + 1);
    if (logged) Log("Supervisor dispatching action " + key + ".");
    const std::string started = TimeStampText();
    const int code = s_.dispatch(stage, action, testProject_, details_, message_);
    const std::string ended = TimeStampText();
    // Runs the user changed after the structure's approval are named by every step that judges a program by them.
    if (stage == "todos" || stage == "readiness") {
      if (const std::string note = Standing().changedNote; !note.empty()) {
        details_ += (Trim(details_).empty() ? "" : "\r\n") + note;
      }
    }
    if (logged) Log("Supervisor action " + key + " returned " + std::to_string(code) + ".");
    WriteStepReport(runId_, stage, action, CommandLineText(), CurrentProject().ProjectFolder.str(), started, ended,
                    details_, message_, code);
    return code;
  }

  // ---- start, loop and end ----

  int Drive() {
    Log("CliRunUntil entered: " + milestone_);
    const std::string entered = "Supervisor entered " + milestone_ + ".";
    Manifest("supervisor:entered", entered, kCliRunning);
    StartHeartbeat("supervisor", entered);

    if (IsProjectMilestone(milestone_)) {
      if (s_.splitThresholdNeedsCap()) {
        s_.capSplitThreshold();
        Log("CLI autonomous split threshold capped at 2048 for bounded workflow splitting.");
      }
    } else if (s_.holds(milestone_)) {
      message_ = "Milestone already satisfied.";
      OwnStepReport("workflow", "already-satisfied", "", message_, kCliOk);
      return kCliOk;
    }
    if (milestone_ == "stubs:force-approved" && s_.lmStudioRouted()) {
      std::string smoke;
      if (!s_.lmStudioPreflight(smoke)) {
        message_ = "Force-approved run stopped before long processing because LM Studio preflight failed: " + smoke;
        OwnStepReport("provider", "lmstudio-preflight", "", message_, kCliProvider);
        return kCliProvider;
      }
      OwnStepReport("provider", "lmstudio-preflight", "", smoke, kCliOk);
    }

    if (s_.lastRefusal) startRefusal_ = s_.lastRefusal().sequence;
    while (true) {
      if (const std::optional<int> end = DiskFull()) return *end;
      TouchHeartbeat("Supervisor iteration " + std::to_string(counter_ + 1) + " for " + milestone_ + ".");
      if (maxIterations_ > 0 && counter_ >= maxIterations_) {
        message_ = "Max iterations reached before milestone was satisfied.";
        if (lastSeenRefusal_.sequence > startRefusal_) {
          message_ += " Last refusal: " + TargetRefusalText(lastSeenRefusal_) + RunMayBeWrong(lastSeenRefusal_);
          KeepRefusal(lastSeenRefusal_);
        }
        Manifest("supervisor:limit", message_, kCliPrecondition);
        return kCliPrecondition;
      }
      fingerprint_ = s_.stateFingerprint();
      const Step step = Ladder();
      if (step.kind == Step::Kind::kStop) {
        message_ = step.message;
        return step.code;
      }
      if (step.kind == Step::Kind::kContinue) {
        if (const std::optional<int> end = Continue(step.action, kCliOk)) return *end;
        continue;
      }
      if (step.kind == Step::Kind::kReached) {
        if (IsProjectMilestone(milestone_) && !s_.holds(milestone_)) {
          message_ = "Supervisor scheduler produced no next action before " + milestone_ + " was satisfied.";
          Manifest("supervisor:blocked", message_, kCliPrecondition);
          return kCliPrecondition;
        }
        return Reached();
      }

      action_ = step.action;
      approvalFollowUp_ = step.approvalFollowUp;
      const int code = Dispatch(action_, true);
      if (const std::optional<int> end = DiskFull()) return *end;
      const Verdict verdict = Recover(code);
      if (verdict.kind == Verdict::Kind::kEnd) return verdict.code;
      if (verdict.kind == Verdict::Kind::kReached) return Reached();
      if (verdict.kind == Verdict::Kind::kContinue) {
        if (const std::optional<int> end = TargetRefusedAgain(code)) return *end;
        if (const std::optional<int> end = RepeatedRefusal(code)) return *end;
        if (const std::optional<int> end = Continue(action_, code)) return *end;
        continue;
      }
      if (code == kCliOk && action_ == lastRefusedAction_) lastRefusedAction_.clear();
      const bool reached = s_.holds(milestone_);
      if (!reached) Manifest("Workflow still running after " + action_ + ". " + message_);
      ++counter_;
      if (reached) return Reached();
    }
  }

  /// A write of this run found no room on its disk: every later step would meet the same, and a recovery would take
  /// the failure it caused for another, so the run stops naming the disk and the path.
  std::optional<int> DiskFull() {
    const std::string full = DiskFullStopText();
    if (full.empty()) return std::nullopt;
    message_ = full;
    Manifest(milestone_, message_, kCliPrecondition);
    return kCliPrecondition;
  }

  /// A "continue": counts the iteration and tests the milestone. It is refused when nothing in the project
  /// changed since the iteration began, since the next pass would choose the same step again.
  std::optional<int> Continue(const std::string& what, int code) {
    if (s_.stateFingerprint() == fingerprint_) {
      message_ = "Supervisor stopped after " + what +
                 " because the recovery changed no project state; repeating it cannot make progress.";
      const int stopCode = code == kCliOk || code == kCliRunning ? kCliPrecondition : code;
      Manifest(milestone_, message_, stopCode);
      return stopCode;
    }
    ++counter_;
    if (s_.holds(milestone_)) return Reached();
    return std::nullopt;
  }

  /// A recovery that would retry an action which was refused, and the same action was refused with the same code
  /// and message on its previous run: the repair changed files but not the cause, and the passes would alternate
  /// for ever. Failed builds and tests are left to their retries, whose provider answers differ.
  std::optional<int> RepeatedRefusal(int code) {
    if (code == kCliOk || code == kCliBuildOrTest) return std::nullopt;
    const std::string refusal = std::to_string(code) + "\n" + message_;
    if (action_ != lastRefusedAction_ || refusal != lastRefusal_) {
      lastRefusedAction_ = action_;
      lastRefusal_ = refusal;
      return std::nullopt;
    }
    message_ = "Supervisor stopped after " + action_ + " was refused twice with the same message; repeating it " +
               "cannot make progress: " + message_;
    Manifest(milestone_, message_, code);
    return code;
  }

  /// A completion target refused for the same reason (the same failing case or gate message) as on its last
  /// refusal, or refused because its program ran out of time: another attempt costs provider calls and tool-chain
  /// time and cannot be expected to end otherwise, so the run ends naming the target, the reason and the output.
  std::optional<int> TargetRefusedAgain(int code) {
    if (!s_.lastRefusal) return std::nullopt;
    const TargetRefusal refusal = s_.lastRefusal();
    if (refusal.sequence <= startRefusal_ || refusal.sequence == lastSeenRefusal_.sequence) return std::nullopt;
    const bool again = lastSeenRefusal_.sequence > startRefusal_ && refusal.target == lastSeenRefusal_.target &&
                       SameRefusalReason(refusal, lastSeenRefusal_);
    lastSeenRefusal_ = refusal;
    if (!again && !refusal.timedOut) return std::nullopt;
    message_ = std::string(refusal.timedOut ? "Supervisor stopped because the program did not end within its time "
                                              "limit; "
                                            : "Supervisor stopped because the same target was refused twice for the "
                                              "same reason; ") +
               "repeating it cannot make progress: " + TargetRefusalText(refusal) + RunMayBeWrong(refusal);
    const int stopCode = code == kCliOk || code == kCliRunning ? kCliPrecondition : code;
    Manifest(milestone_, message_, stopCode);
    KeepRefusal(refusal);
    return stopCode;
  }

  /// A refusal on an expected run the program failed again where the run fixes a value (an exit code, a line it
  /// gives): the run may ask what the definition does not say, so the stop names it as possibly wrong and says where
  /// it is corrected. Empty for other refusals: a line no run allows, a report of a failed check, a process left
  /// running or a run out of time are the program's alone.
  std::string RunMayBeWrong(const TargetRefusal& refusal) const {
    constexpr std::string_view kRun = "Expected run ";
    const size_t at = refusal.reason.find(kRun);
    if (at == std::string::npos || !s_.expectedRunsCorrection || !RunFixesTheValue(refusal.reason)) return {};
    const size_t close = refusal.reason.find("\")", at);
    const std::string run = refusal.reason.substr(at, close == std::string::npos ? kRun.size() : close + 2 - at);
    const int number = std::atoi(refusal.reason.c_str() + at + kRun.size());
    return " " + run + " may itself be wrong, asking what the definition does not say; if so, " +
           s_.expectedRunsCorrection(number);
  }

  /// True when an expected run's refusal is on a value the run fixes: an exit code or a line it gives that the
  /// program did not print.
  static bool RunFixesTheValue(std::string_view reason) {
    for (const std::string_view clause : {"where the expected runs give", "where the expected runs allow only",
                                          " has no line ", "only before the line"}) {
      if (reason.find(clause) != std::string_view::npos) return true;
    }
    return false;
  }

  /// The refusal the run stopped on, beside its step reports for the terminal line.
  void KeepRefusal(const TargetRefusal& refusal) {
    KeepLine(RunRefusalPath(runId_), TargetRefusalText(refusal) + RunMayBeWrong(refusal));
  }

  /// Writes `text` on one line to `path` of the run folder (command-line runs only).
  void KeepLine(const std::string& path, std::string_view text) {
    if (runId_.empty() || !IsCliRunActive()) return;
    if (!KeepRunLine(path, text)) Log("Could not write " + path + ".");
    if (path == RunRefusalPath(runId_)) stopKept_ = true;
  }

  int Reached() {
    message_ = "Milestone reached: " + milestone_;
    if (publishes_) {
      std::string published;
      if (!s_.publishCompletedResult(published)) {
        message_ = published;
        return kCliPrecondition;
      }
      if (!Trim(published).empty()) message_ += " " + published;
      // A run that found nothing new to publish says so on the terminal.
      if (published.find("already published") != std::string::npos) KeepLine(RunNotePath(runId_), published);
    }
    Manifest(milestone_, message_, kCliOk);
    return kCliOk;
  }

  int Finish(int code) {
    // Every stop says why on the terminal: the refusal it stopped on, else its last word.
    if (code != kCliOk && !stopKept_ && !Trim(message_).empty()) KeepLine(RunRefusalPath(runId_), message_);
    if (!CurrentCliRun().HeartbeatOperation.empty()) {
      StopHeartbeat("Supervisor returned with exit code " + std::to_string(code) + ".");
    }
    if (IsCliRunActive()) {
      UpdateRunManifest(milestone_, message_, code, RoundedNumber(RunManifestValue("CurrentRound", "0")),
                        RoundedNumber(RunManifestValue("CurrentFrontier", "-1")),
                        RoundedNumber(RunManifestValue("ProcessedStubs", "-1")), LastStubIdOfRun(),
                        LastStubNameOfRun(), message_);
    }
    return code;
  }

  // ---- ladders ----

  bool Holds(std::string_view milestone) const { return s_.holds(milestone); }
  bool FrontierRoundOpen() const { return s_.frontierRound() > 0; }
  bool OpenRows() const { return s_.countCompletion("InWork") > 0 || s_.countCompletion("NotStarted") > 0; }

  Step DefinitionStep() const {
    if (s_.refinedDescriptionPresent()) return Step::Action("definition:approve");
    if (s_.rawDescriptionPresent()) return Step::Action("definition:refine");
    return Step::Stop(kCliPrecondition, "Definition is not seeded yet. Use definition:seed first.");
  }
  StructureStanding Standing() const { return s_.structureStanding ? s_.structureStanding() : StructureStanding{}; }
  /// A structure of the approved brief is approved; one of another brief is written again; runs it misses are asked
  /// for alone first; runs that do not parse stop the run, since asking again would throw away the user's edit.
  Step StructureStep(const StructureStanding& standing) const {
    if (!s_.structureReady() || standing.need == StructureStanding::Need::kLists) {
      return Step::Action("structure:generate");
    }
    return ApprovedStructureStep(standing).value_or(Step::Action("structure:approve"));
  }
  /// What an approved structure still needs before any coding: nothing when its lists and runs are of the brief.
  static std::optional<Step> ApprovedStructureStep(const StructureStanding& standing) {
    switch (standing.need) {
      case StructureStanding::Need::kNone: return std::nullopt;
      case StructureStanding::Need::kLists: return Step::Action("structure:generate");
      case StructureStanding::Need::kRuns: return Step::Action("structure:expected-runs");
      case StructureStanding::Need::kRunsUnusable:
        return Step::Stop(kCliPrecondition, standing.reason + " " + standing.wayOn);
    }
    return std::nullopt;
  }
  Step CodeContextStep() const {
    if (!s_.codeContextFilePresent()) return Step::Action("codecontext:refresh");
    if (!s_.codeContextReady()) return Step::Action("codecontext:apply-preset");
    return Step::Action("codecontext:mark-ready");
  }
  /// The foundation chain: nothing when definition, structure (and code context) hold.
  std::optional<Step> Foundation(bool withCodeContext) const {
    if (!Holds("definition:approved")) return DefinitionStep();
    // An approved structure that misses its runs or lists was taken care of before the ladder (see Ladder).
    if (!Holds("structure:approved")) return StructureStep(Standing());
    if (withCodeContext && !Holds("codecontext:ready")) return CodeContextStep();
    return std::nullopt;
  }
  Step OpenWorkStep() const {
    if (OpenRows()) return Step::Action("todos:prepare");
    if (s_.targetPending(s_.registryText())) return Step::Action("todos:prepare");
    if (!s_.readinessReady()) return Step::Action("readiness:check");
    return Step::Reached();
  }

  Step Ladder() {
    const std::string& m = milestone_;
    if (m == "definition:approved") return Holds(m) ? Step::Reached() : DefinitionStep();
    // Whatever the milestone, no step after the structure's approval runs on lists or runs of another brief.
    if (Holds("structure:approved")) {
      if (auto step = ApprovedStructureStep(Standing())) return *step;
    }
    if (m == "structure:approved") return Foundation(false).value_or(Step::Reached());
    if (m == "codecontext:ready") return Foundation(true).value_or(Step::Reached());
    if (m == "stubs:created") {
      if (auto step = Foundation(true)) return *step;
      return Holds(m) ? Step::Reached() : Step::Action("stubs:create");
    }
    if (m == "stubs:approved") {
      if (auto step = Foundation(true)) return *step;
      if (!Holds("stubs:created")) return Step::Action("stubs:create");
      if (FrontierRoundOpen()) return Step::Action("stubs:run-all");
      return Holds(m) ? Step::Reached() : Step::Action("stubs:approve");
    }
    if (m == "stubs:force-approved") return ForceApprovedLadder();
    if (m == "todos:prepared") {
      if (!Holds("stubs:approved") && !Holds("stubs:force-approved")) {
        if (!Holds("stubs:created")) return Step::Action("stubs:create");
        return Step::Action(FrontierRoundOpen() ? "stubs:run-all" : "stubs:approve");
      }
      return Holds(m) ? Step::Reached() : OpenWorkStep();
    }
    if (m == "todos:implemented") {
      if (!Holds("todos:prepared")) return Step::Action("todos:prepare");
      return Holds(m) ? Step::Reached() : Step::Action("todos:implement");
    }
    if (m == "todos:completed" || m == "workflow:next-completion-completed") {
      if (!Holds("todos:prepared")) return Step::Action("todos:prepare");
      if (!Holds("todos:implemented")) return Step::Action("todos:implement");
      return Holds("todos:completed") ? Step::Reached() : Step::Action("todos:approve", true);
    }
    if (m == "readiness:passed") {
      if (s_.activeTargetImplemented() && !Holds("todos:completed")) return Step::Action("todos:approve", true);
      if (!Holds("todos:completed")) return Step::Action("todos:prepare");
      return Holds(m) ? Step::Reached() : Step::Action("readiness:check");
    }
    if (IsProjectMilestone(m)) return WorkflowSelector();
    return Step::Stop(kCliBadArgs, "Unknown until milestone.");
  }

  Step ForceApprovedLadder() {
    Log("CliRunUntil selecting stubs:force-approved.");
    if (s_.countLifecycle("Blocked") > 0) {
      const std::string message = "Force-approved run stopped because blocked stubs remain.";
      OwnStepReport("stubs", "force-blocked", s_.roundStatusSummary() + "\r\n" + s_.forceApprovalSummary(), message,
                    kCliProvider);
      return Step::Stop(kCliProvider, message);
    }
    // The program graph refuses stubs:force-all until it is frozen; before that the split goes one level at a
    // time, as the workflow selector takes it: force round, level verification, freeze.
    const bool levelByLevel = s_.graphRoute() && !s_.graphFrozen();
    const Step forceStep = levelByLevel ? Step::Action("stubs:force-round") : Step::Action("stubs:force-all");
    if (FrontierRoundOpen()) return levelByLevel ? GraphLevelStep().value_or(forceStep) : forceStep;
    if (!Holds("stubs:created")) return Foundation(true).value_or(Step::Action("stubs:create"));
    if (Holds("stubs:force-approved")) return Step::Reached();
    std::string message;
    if (s_.reopenPlaceholders(message) > 0) {
      OwnStepReport("stubs", "reopen-placeholders", s_.roundStatusSummary(), message, kCliOk);
      return forceStep;
    }
    if (levelByLevel) return GraphLevelStep().value_or(Step::Action("graph:freeze"));
    return Step::Action("stubs:force-approve");
  }

  /// Pre-freeze work on the program graph: verify a level whose frontier is done, force the open round.
  std::optional<Step> GraphLevelStep() const {
    if (s_.pendingVerifyLevel() > 0 && !s_.frontierAwaitsVerification()) return Step::Action("graph:verify-level");
    const int round = s_.frontierRound();
    if (round > 0 && s_.frontierCountForRound(round) > 0) return Step::Action("stubs:force-round");
    return std::nullopt;
  }

  Step WorkflowSelector() {
    Log("Supervisor workflow selector entered.");
    if (auto step = Foundation(true)) return *step;
    if (!Holds("stubs:created")) return Step::Action("graph:init");

    // The repairs below rewrite the registry only when they reopen rows, and then the pass ends: the text read
    // here still holds for the open-completion scan.
    const std::string registry = s_.registryText();
    Log("Supervisor registry loaded; bytes=" + std::to_string(registry.size()));
    std::string hollow;
    const int recovered = s_.recoverHollow(hollow);
    Log("Supervisor hollow recovery returned " + std::to_string(recovered) + ".");
    if (recovered > 0) {
      OwnStepReport("readiness", "reopen-hollow", s_.roundStatusSummary(), hollow, kCliOk);
      Manifest("Readiness reopened hollow completed stubs; continuing with todos:prepare.");
      return Step::Continue("readiness:reopen-hollow");
    }
    const bool skeletons = ReopenCompletedCSkeletons();
    Log("Supervisor C skeleton recovery returned " + std::to_string(skeletons ? 1 : 0) + ".");
    if (skeletons) return Step::Continue("readiness:reopen-c-skeletons");

    Log("Supervisor open-completion scan starting.");
    const bool open = HasOpenCompletionRow(registry);
    Log("Supervisor open-completion scan returned " + std::to_string(open ? 1 : 0) + ".");
    if (!open) {
      Log("Supervisor registry scan reports no open completion rows.");
      if (s_.workflowOnlyFixture()) {
        const std::string message =
            "Offline workflow-only fixture completed all completion targets; readiness and publication are "
            "intentionally withheld.";
        Manifest("workflow:project-completed:workflow-only", message, kCliOk);
        return Step::Stop(kCliOk, message);
      }
      if (s_.readinessReady()) return Step::Reached();
      Log("Supervisor selected readiness:check.");
      return Step::Action("readiness:check");
    }
    if (s_.graphFrozen()) {
      if (!Holds("todos:prepared")) return Step::Action("todos:prepare");
      if (!Holds("todos:implemented")) return Step::Action("todos:implement");
    }
    Log("Supervisor workflow-completed milestone check starting.");
    const bool completed = Holds(kProjectCompleted);
    Log("Supervisor workflow-completed milestone check returned " + std::to_string(completed ? 1 : 0) + ".");
    if (milestone_ == kProjectCompleted ? completed : Holds(kProjectReady)) return Step::Reached();
    Log("Supervisor entering pre-freeze decision branch.");
    return s_.graphFrozen() ? PostFreeze() : PreFreeze();
  }

  Step PreFreeze() {
    Log("Supervisor definition milestone returned " + std::to_string(Holds("definition:approved") ? 1 : 0) + ".");
    std::string message;
    if (s_.countLifecycle("Blocked") > 0 && s_.reopenBlocked(message) > 0) {
      OwnStepReport("stubs", "reopen-blocked", s_.roundStatusSummary(), message, kCliOk);
      return Step::Action("stubs:force-round");
    }
    if (auto step = GraphLevelStep()) return *step;
    const bool singleFile = s_.miniBasicOrForms();
    Log("Supervisor productive-single-file check returned " + std::to_string(singleFile ? 1 : 0) + ".");
    message.clear();
    if (!singleFile && s_.reopenPlaceholders(message) > 0) {
      OwnStepReport("stubs", "reopen-placeholders", s_.roundStatusSummary(), message, kCliOk);
      return Step::Action("stubs:force-round");
    }
    Log("Supervisor selected graph:freeze.");
    return Step::Action("graph:freeze");
  }

  Step PostFreeze() {
    if (Holds("todos:implemented") && !Holds("todos:completed")) {
      s_.clearStaleTodosEscalation();
      if (!OpenRows()) return s_.readinessReady() ? Step::Reached() : Step::Action("readiness:check");
      if (s_.todosEscalationPending()) {
        return Step::Stop(kCliBoardBlocked, "Escalation required while completing workflow.");
      }
      return Step::Action("todos:approve", true);
    }
    if (!Holds("todos:prepared")) return OpenWorkStep();
    if (!Holds("todos:implemented")) return Step::Action("todos:implement");
    if (s_.readinessReady()) return Step::Reached();
    if (OpenRows() || s_.targetPending(s_.registryText())) return Step::Action("todos:prepare");
    return Step::Action("readiness:check");
  }

  bool ReopenCompletedCSkeletons() {
    if (!s_.cSourceFamilyLive()) return false;
    std::string message;
    if (s_.reopenEmptyCStubs(message) == 0) return false;
    OwnStepReport("readiness", "reopen-c-skeletons", s_.roundStatusSummary(), message, kCliOk);
    Manifest("Readiness reopened completed C skeletons; continuing with todos:prepare.");
    return true;
  }

  // ---- recovery rules ----

  bool ProjectOrReadiness() const { return IsProjectMilestone(milestone_) || milestone_ == "readiness:passed"; }

  Verdict End(int code) {
    LogActionFailure(code);
    return {Verdict::Kind::kEnd, code};
  }

  void LogActionFailure(int code) {
    if (Trim(message_).empty()) {
      message_ = "Supervisor action " + action_ + " failed with exit code " + std::to_string(code) + ".";
    }
    Manifest(milestone_, message_, code);
  }

  bool CheckGraphFrontier() {
    if (!IsProjectMilestone(milestone_) || s_.countLifecycle("Frontier") == 0) return false;
    message_ = "Graph structural gate found frontier rows; continuing with the next force round.";
    Manifest(message_);
    return true;
  }

  /// The first repair step that applies after a failed readiness check; false when none applies.
  bool ReadinessRepair() {
    if (s_.countCompletion("NotStarted") > 0) {
      Manifest("Readiness opened repair work; continuing with todos:prepare.");
      return true;
    }
    const auto repaired = [this](const std::function<int(std::string&)>& repair, std::string_view action,
                                 std::string_view status) {
      if (repair(details_) <= 0) return false;
      OwnStepReport("readiness", action, "", details_, kCliOk);
      Manifest(std::string(status) + details_);
      return true;
    };
    return repaired(s_.routeReadinessFailure, "open-failure-repair", "Readiness opened failure repair work; ") ||
           repaired(s_.reopenEmptyCStubs, "reopen-c-source-bodies", "Readiness failed; ");
  }

  Verdict Recover(int code) {
    if (action_ == "todos:prepare" && code == kCliNothingToDo && ProjectOrReadiness()) code = kCliOk;
    if (code == kCliOk) return Succeeded();
    const bool project = IsProjectMilestone(milestone_);
    if (project && action_ == "todos:implement" && code == kCliBuildOrTest && OpenRows()) {
      Manifest("Implementation attempt failed build/test; supervisor will retry open completion work.");
      return {Verdict::Kind::kContinue, code};
    }
    // An inspection stopped on a verdict that could not be read, or coding stopped on a refusal asked again, is no
    // exhausted target: the next sweep would ask the same provider again, so the run ends with that message.
    if (ProjectOrReadiness() && action_ == "todos:implement" && code == kCliProvider &&
        !CompletionStoppedOnAnswer(message_) && s_.reopenExhaustedTarget(details_)) {
      Manifest("Coding provider attempts exhausted; reopened target for the next sweep.");
      return {Verdict::Kind::kContinue, code};
    }
    if (project && action_ == "graph:freeze" && code == kCliPrecondition && CheckGraphFrontier()) {
      return {Verdict::Kind::kContinue, code};
    }
    if (project && action_ == "readiness:check") {
      if (ReadinessRepair()) return {Verdict::Kind::kContinue, code};
      if (code == kCliPrecondition) return Succeeded();
    }
    if ((action_ == "stubs:approve" || action_ == "stubs:force-approve") && code == kCliBoardBlocked &&
        !boardRetryUsed_) {
      boardRetryUsed_ = true;
      Log("CliRunUntil auto-recovery | board-blocked on " + action_ + "; invoking one board-retry.");
      Manifest("Board blocked on stub approval; auto-retrying board once.");
      if (s_.stubsBoardRetry(message_)) return {Verdict::Kind::kContinue, code};
      return End(code);
    }
    return End(code);
  }

  Verdict Succeeded() {
    if (IsProjectMilestone(milestone_) && action_ == "readiness:check") {
      if (s_.readinessReady()) return {Verdict::Kind::kReached, kCliOk};
      if (ReadinessRepair()) return {Verdict::Kind::kContinue, kCliOk};
      // The readiness action's words name its first failing check and the report.
      const std::string why = Trim(message_);
      message_ = "Readiness check ran but project is not ready. " + (why.empty() ? std::string() : why + " ") +
                 details_;
      return {Verdict::Kind::kEnd, kCliPrecondition};
    }
    if (IsProjectMilestone(milestone_) && action_ == "stubs:force-round") {
      message_ =
          "Program graph level expansion completed. Workflow will verify this level before expanding the next "
          "level.";
      Manifest("graph:verify-level", message_, kCliRunning);
    }
    if (action_ == "structure:expected-runs") {
      if (const StructureStanding standing = Standing(); standing.need != StructureStanding::Need::kNone) {
        message_ = "Supervisor stopped after structure:expected-runs because the runs are still not usable: " +
                   standing.reason + " " + standing.wayOn;
        return {Verdict::Kind::kEnd, kCliPrecondition};
      }
    }
    if (action_ == "structure:generate") {
      structureFailures_ = s_.structureReady() ? 0 : structureFailures_ + 1;
      if (structureFailures_ >= 2) {
        message_ =
            "Structure generation produced files but they still do not pass deterministic structure checks after 2 "
            "attempts. Stop for prompt/normalization repair.";
        return {Verdict::Kind::kEnd, kCliPrecondition};
      }
    } else {
      structureFailures_ = 0;
    }
    if (approvalFollowUp_) {
      approvalFollowUp_ = false;
      return ApprovalFollowUp();
    }
    return {Verdict::Kind::kAccept, kCliOk};
  }

  Verdict ApprovalFollowUp() {
    if (s_.offlineTargetFixture() && Holds("todos:completed")) return {Verdict::Kind::kAccept, kCliOk};
    s_.clearStaleTodosEscalation();
    if (s_.todosEscalationPending()) {
      message_ = "Escalation required before completion can be marked complete.";
      return {Verdict::Kind::kEnd, kCliBoardBlocked};
    }
    int code = Dispatch("todos:mark-complete", false);
    if (code == kCliNothingToDo && ProjectOrReadiness() && s_.countCompletion("InWork") == 0) code = kCliOk;
    if (code != kCliOk) {
      if (ProjectOrReadiness() && s_.reopenExhaustedTarget(details_)) {
        Manifest("Completion evidence gate refused the target; reopened for re-coding.");
        return {Verdict::Kind::kContinue, code};
      }
      return {Verdict::Kind::kEnd, code};
    }
    if (IsProjectMilestone(milestone_) && !OpenRows() && !s_.readinessReady()) {
      Manifest("supervisor:next-readiness",
               "All completion targets are finished; supervisor requires a fresh readiness:check.", kCliRunning);
    }
    return {Verdict::Kind::kAccept, kCliOk};
  }

  const SupervisorServices& s_;
  bool publishes_ = false;  // the run publishes the finished project when it reaches its milestone
  const std::string milestone_;
  const std::string testProject_;
  const std::string runId_;
  const int maxIterations_;
  std::string& message_;
  int counter_ = 0;
  std::string action_;
  std::string details_;
  std::string fingerprint_;
  std::string lastRefusedAction_;  // the action of the last refusal that led to a retry, and its code and message
  std::string lastRefusal_;
  int startRefusal_ = 0;            // the sequence of the target refusal recorded before this run
  TargetRefusal lastSeenRefusal_;  // the last target refusal of this run
  int structureFailures_ = 0;
  bool stopKept_ = false;  // the run's stop reason is written for the terminal
  bool boardRetryUsed_ = false;
  bool approvalFollowUp_ = false;
};

}  // namespace

std::string RunRefusalPath(std::string_view runId) { return JoinPath(RunFolderPath(runId), "stop_refusal.txt"); }

bool KeepRunLine(const std::string& path, std::string_view text) {
  std::string line = ReplaceAll(EscapeControlBytes(RedactSecrets(text)), "\r\n", " ");
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return WriteTextFileAtomic(path, Trim(line) + "\r\n");
}

std::string RunNotePath(std::string_view runId) { return JoinPath(RunFolderPath(runId), "run_note.txt"); }

bool HasOpenCompletionRow(std::string_view registryText) {
  bool open = false;
  ForEachStubRegistryRow(registryText, [&open](std::string_view row) {
    if (open) return;
    const std::string state = NormalizeCompletionState(StubRegistryFieldOr(row, 24, "NotStarted"));
    if (state == "Blocked") return;
    open = NormalizeYesNo(StubRegistryFieldOr(row, 28, "No"), "No") == "Yes" || !IsCompletionDone(state);
  });
  return open;
}

int RunSupervisor(const SupervisorServices& services, const std::string& milestone, const std::string& testProject,
                  const std::string& runId, int maxIterations, std::string& message) {
  return Supervisor(services, milestone, testProject, runId, maxIterations, message).Run();
}

int CliRunUntil(const std::string& milestone, const std::string& test_project, const std::string& run_id,
                int max_iterations, std::string& message) {
  return RunSupervisor(DefaultSupervisorServices(), milestone, test_project, run_id, max_iterations, message);
}

}  // namespace velmaris
