/*
 * Carries out one frontier round: it walks the registry, has a provider decide for each open stub
 * whether it stays a leaf or splits, and stores the outcome. RunCurrentStubRound checks the
 * providers, takes the registry lock and hands over to a StubRound, whose TakeUp appends the
 * stub's new row, and after a split its children, to a shared output text. The registry file is
 * replaced once, after the last stub, and the data derived from it is synchronised after that.
 * Dossiers of decided stubs are already written on the way. Heartbeats report the progress to an
 * active CLI run.
 */
#include "rounds/stub_round_engine.h"

#include "definition/structure_checks.h"
#include "foundation/cli_run_records.h"
#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_profile.h"
#include "foundation/project_state.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "providers/tagged_sections.h"
#include "rounds/child_stub_name.h"
#include "rounds/round_prompts.h"
#include "stubs/completion_metadata.h"
#include "stubs/coverage_matrix.h"
#include "stubs/source_tree.h"
#include "stubs/stub_dossier_sync.h"
#include "stubs/stub_dossiers.h"
#include "stubs/stub_registry.h"
#include "stubs/stub_registry_lock.h"
#include "stubs/upstream_todo.h"

namespace velmaris {
namespace {

// Each try costs one stub provider call and one Inspector call, so a stub takes up to eight calls
// in a round: two for the split decision and six for the contract.
constexpr int kContractTries = 3;
// Written into a coordinator's row in place of the stub's own estimate, since the work moves to
// the children.
constexpr int32_t kCoordinatorSize = 256;

std::string StubsLogPath() { return JoinPath(ProjectLogsFolder(), "stubs.log"); }

/// One provider of the round with its working folder.
struct RoundProvider {
  // RunCurrentStubRound ends without a round when this is still 0 after the stage check.
  int index = 0;
  std::string workingFolder;

  /// The answer (empty on failure); `error` is the provider's error text. The exit code is not used.
  std::string Ask(const std::string& prompt, std::string& error) const {
    std::string answer;
    // Cleared first, because TakeUp uses the same string for the decision and its review; an old
    // error could otherwise end up in a later blocked reason.
    error.clear();
    RunProviderPrompt(index, workingFolder, prompt, answer, error);
    return answer;
  }
};

struct Review {
  std::string verdict;  // "Passed" or "Failed"
  std::string summary;
  std::string issues;
};

// The verdict goes through PassFailWord so that callers can compare it with "Passed" and store it
// unchanged as the QA state.
Review ReadReview(std::string_view answer) {
  return {PassFailWord(ReplySection(answer, "VERDICT")), ReplySection(answer, "SUMMARY"),
          ReplySection(answer, "ISSUES")};
}

/// The stub's row with the lifecycle columns the round sets and the completion columns emptied (the metadata
/// synchronisation after the write recomputes them).
StubRegistryRow RoundRow(StubRegistryRow row, std::string_view role, std::string_view lifecycle,
                         std::string_view qa, std::string_view needsSplit, int32_t round) {
  // The row is a copy, and columns not named here, such as coverage refs, stub type and parent,
  // carry over. SplitStub relies on this when it builds a child from its parent's row.
  row.NodeRole = role;
  row.LifecycleState = lifecycle;
  row.CompletenessState = "Incomplete";
  row.QaState = qa;
  row.NeedsSplit = needsSplit;
  row.RoundAssigned = round;
  row.RoundFinalized = 0;
  row.ImplementationReady = "No";
  row.BlockedReason.clear();
  row.CompletionIndex = 0;
  row.CallerIDs.clear();
  row.CalleeIDs.clear();
  row.CompletionState.clear();
  row.CompletionBlockedBy.clear();
  row.CompletionOverrideDepth = 0;
  row.CompletionContextRefs.clear();
  row.NeedsRevisit.clear();
  row.LastCompletedAt.clear();
  row.NeedsCleanup.clear();
  return row;
}

// A blocked stub stays out of later passes, since only Frontier rows are taken up;
// ReopenBlockedGraphStubs can bring execution-graph stubs back. The child links stay unless the
// caller clears them.
StubRegistryRow BlockedRow(const StubRegistryRow& old, std::string_view role, std::string_view qa,
                           std::string_view needsSplit, int32_t round, std::string_view reason) {
  StubRegistryRow row = RoundRow(old, role, "Blocked", qa, needsSplit, round);
  row.BlockedReason = reason;
  return row;
}

StubRegistryRow FrozenRow(const StubRegistryRow& old, std::string_view role, int32_t round, std::string_view purpose,
                          std::string_view interfaceText) {
  // The assignments below override values RoundRow has just set, so they must follow that call.
  // The child IDs are emptied here, which is why SplitStub fills in a coordinator's list only
  // afterwards.
  StubRegistryRow row = RoundRow(old, role, "Frozen", "Pending", "No", round);
  row.RoundFinalized = round;
  row.ImplementationReady = "Yes";
  row.ChildIDs.clear();
  row.PurposeSummary = purpose;
  row.InterfaceSummary = interfaceText;
  return row;
}

/// What a dossier written during the round shows of its stub: the fixed identity texts of a stub in work.
void WriteRoundDossier(StubRegistryRow row, const StubDossierNotes& notes, const OpenUpstreamTodos& todos) {
  // Set on a copy, so a frozen leaf can be implementation-ready in the registry while its dossier
  // shows it as not ready.
  row.ImplementationReady = "No";
  row.CompletenessState = "Incomplete";
  row.QaState = "Pending";
  WriteStubDossier(row, notes, todos);
}

/// The five progress lines before the project stub summary.
std::string ProgressLines(int32_t round, int32_t frontierBefore, int32_t frontierAfter, int32_t processed,
                          std::string_view lastStubId, std::string_view lastStubName) {
  const std::string last = Trim(lastStubId).empty() ? std::string("(none)")
                                                    : std::string(lastStubId) + " " + std::string(lastStubName);
  return "- Current round: " + std::to_string(round) + "\r\n- Frontier before: " + std::to_string(frontierBefore) +
         "\r\n- Frontier after: " + std::to_string(frontierAfter) + "\r\n- Processed stubs: " +
         std::to_string(processed) + "\r\n- Last completed stub: " + last + "\r\n";
}

/// One round in progress: its numbers, the registry text being built and the providers.
class StubRound {
 public:
  StubRound(int32_t round, RoundProvider stubProvider, RoundProvider inspector)
      : round_(round), stubProvider_(std::move(stubProvider)), inspector_(std::move(inspector)) {}

  bool Run(std::string& message);

 private:
  void TakeUp(const std::string& line);
  void SplitStub(const std::string& line, const StubRegistryRow& old, const std::string& contract,
                 const Review& review);
  /// Up to three contract tries with their detail reviews; the last contract answer and review.
  Review ContractTries(const std::string& line, const std::string& decision, std::string issues, bool leaf,
                       std::string& contract);
  // The registry file does not change while stubs are being taken up, so calls made during the
  // pass hand in frontierBefore_ again.
  std::string Progress(int32_t frontierAfter) const {
    return ProgressLines(round_, frontierBefore_, frontierAfter, processed_, lastId_, lastName_) + summary_;
  }
  void Heartbeat(std::string_view status, int32_t frontier, std::string_view detail, int32_t exitCode) const {
    ReportStubRoundHeartbeat(status, round_, frontier, processed_, lastId_, lastName_, detail, exitCode);
  }

  int32_t round_;
  RoundProvider stubProvider_;
  RoundProvider inspector_;
  int32_t frontierBefore_ = 0;
  int32_t processed_ = 0;
  // Counts stubs frozen as leaf or coordinator; blocked ones count in processed_ only.
  int32_t decided_ = 0;
  int32_t nextStubNumber_ = 0;
  std::string output_;
  std::string lastId_;
  std::string lastName_;
  std::string summary_;  // the registry file stays as it was until the end, so its counts are read once
  // Loaded when the round object is built, which is after the lock is taken, and used for each
  // dossier of the pass.
  OpenUpstreamTodos todos_;
};

bool StubRound::Run(std::string& message) {
  const int32_t next = round_ + 1;
  frontierBefore_ = CountFrontierForRound(round_);
  summary_ = ProjectStubSummary();
  AppendLogLine(AppLogPath(),
                "RunCurrentStubRound: progress update starting for round " + std::to_string(round_) + ".");
  Heartbeat("Provider waiting", frontierBefore_, "Round started.\r\n" + Progress(frontierBefore_), 1);

  const std::string registry = ReadTextFile(StubRegistryPath());
  output_ = StubRegistryHeader() + "\r\n";
  output_.reserve(registry.size() + registry.size() / 4);
  // Taken over the whole registry before the pass, so a new ID cannot collide with a row further
  // down. With 41 as the highest number, the first child gets 42.
  nextStubNumber_ = HighestStubNumber(registry);
  ForEachStubRegistryRow(registry, [this](std::string_view row) {
    // Rows of other rounds or lifecycles are copied unchanged. Children made in this pass go to
    // output_ with the next round's number, so the walk over the old text does not meet them.
    if (UpperTrim(StubRegistryField(row, kLifecycleStateColumn)) != "FRONTIER" ||
        NumberValue(StubRegistryField(row, kRoundAssignedColumn)) != round_) {
      AppendBufferLine(output_, row);
      return;
    }
    TakeUp(std::string(row));
  });

  if (!WriteTextFileAtomic(StubRegistryPath(), output_)) {
    message = "Could not write the stub registry.";
    Heartbeat("Could not write the stub registry", frontierBefore_, message + "\r\n" + Progress(frontierBefore_), 4);
    AppendLogLine(StubsLogPath(), message);
    return false;
  }
  std::string ignored;
  // The completion columns that RoundRow emptied are refilled first, so that the steps after this
  // one find them set.
  SyncCompletionMetadata(ignored);
  RebuildCoverageMatrix();
  SyncStubDossiers();
  RenderStubSourceTree(ignored);

  // Counted and summarised again now that the registry holds the new children; the earlier summary
  // describes the state before the round.
  const int32_t frontierNext = CountFrontierForRound(next);
  summary_ = ProjectStubSummary();
  // A round in which each stub was blocked has written its rows but counts as no progress: three
  // stubs with one frozen give true, three blocked ones give false and exit code 4.
  const bool progressed = processed_ >= 1 && decided_ >= 1;
  if (progressed) {
    message = "Completed frontier round " + std::to_string(round_) + ". New children, if any, were assigned to round " +
              std::to_string(next) + ".";
  } else {
    message = "Round finished with no new decomposition.";
  }
  const std::string status = !progressed         ? "Round finished with no new decomposition"
                             : frontierNext > 0 ? "Round still has frontier work remaining"
                                                : "Round complete";
  Heartbeat(status, frontierNext, message + "\r\n" + Progress(frontierNext), progressed ? 0 : 4);
  AppendLogLine(StubsLogPath(), message);
  return progressed;
}

// Takes one stub through decision, split review, contract tries and outcome. Each path appends the
// stub's own row to output_ exactly once; without that the stub would vanish from the registry,
// because output_ replaces the file.
void StubRound::TakeUp(const std::string& line) {
  const StubRegistryRow old = ParseStubRegistryRow(line);
  lastId_ = old.StubID;
  lastName_ = old.StubName;
  Heartbeat("Provider waiting", frontierBefore_, "Waiting for split decision.\r\n" + Progress(frontierBefore_), 1);

  std::string error;
  const std::string decision = stubProvider_.Ask(BuildStubSplitDecisionPrompt(line), error);
  // A missing answer blocks just this stub and the pass goes on with the next; the provider's
  // error text is kept in the blocked reason.
  if (Trim(decision).empty()) {
    AppendStubRegistryRow(output_, BlockedRow(old, "Undecided", "Failed", "Yes", round_,
                                              "Split decision produced no usable result. " + error));
    ++processed_;
    Heartbeat("Provider returned no usable split", frontierBefore_,
              "Provider returned no usable split.\r\n" + error + "\r\n" + Progress(frontierBefore_), 4);
    return;
  }
  const Review splitReview = ReadReview(inspector_.Ask(BuildSplitReviewPrompt(line, decision), error));
  if (splitReview.verdict != "Passed") {
    // The error now holds the Inspector's text, as Ask cleared the earlier one. The purpose and
    // interface columns keep their old values, since the rejected wording is not taken over.
    AppendStubRegistryRow(output_, BlockedRow(old, "Undecided", splitReview.verdict, "Yes", round_,
                                              Trim(splitReview.issues + " " + error)));
    ++processed_;
    return;
  }

  // NEEDS_SPLIT alone decides; NODE_ROLE is asked for but does not steer the round.
  const std::string sizeDefault = ExceedsSplitThreshold(old.EstimatedSize) ? "Yes" : "No";
  const bool leaf = NormalizeYesNo(ReplySection(decision, "NEEDS_SPLIT"), sizeDefault) == "No";
  const std::string purpose = ReplySection(decision, "PURPOSE");
  const std::string interfaceText = ReplySection(decision, "INTERFACE");

  std::string contract;
  const Review review = ContractTries(line, decision, splitReview.issues, leaf, contract);
  if (review.verdict != "Passed") {
    StubRegistryRow row = BlockedRow(old, leaf ? "Leaf" : "Coordinator", review.verdict, leaf ? "No" : "Yes", round_,
                                     review.issues);
    // The decision did pass its review, so its wording is kept even though no contract was
    // accepted.
    row.PurposeSummary = purpose;
    row.InterfaceSummary = interfaceText;
    row.ChildIDs.clear();
    AppendStubRegistryRow(output_, row);
    ++processed_;
    return;
  }
  if (!leaf) {
    SplitStub(line, old, contract, review);
    return;
  }
  // A leaf's final wording comes from the accepted contract, not from the decision.
  const StubRegistryRow frozen = FrozenRow(old, "Leaf", round_, ReplySection(contract, "PURPOSE"),
                                           ReplySection(contract, "INTERFACE"));
  AppendStubRegistryRow(output_, frozen);
  WriteRoundDossier(frozen,
                    {ReplySection(contract, "DEPENDENCIES"), ReplySection(contract, "CALLERS"),
                     ReplySection(contract, "SPLITNOTES"), review.summary, ReplySection(contract, "GUIDANCE")},
                    todos_);
  ++processed_;
  ++decided_;
}

Review StubRound::ContractTries(const std::string& line, const std::string& decision, std::string issues, bool leaf,
                                std::string& contract) {
  Review review;
  // Each try builds a fresh prompt with the issues of the review before it; the first uses those
  // of the split review. Contract and review are overwritten each time, so after three failures
  // the caller gets the third pair, and its issues become the blocked reason.
  for (int attempt = 1; attempt <= kContractTries; ++attempt) {
    std::string error;
    contract = stubProvider_.Ask(leaf ? BuildLeafContractPrompt(line, decision, issues)
                                      : BuildRoundChildContractsPrompt(line, decision, issues),
                                 error);
    review = ReadReview(inspector_.Ask(BuildDetailReviewPrompt(line, contract), error));
    issues = review.issues;
    if (review.verdict == "Passed") break;
  }
  return review;
}

void StubRound::SplitStub(const std::string& line, const StubRegistryRow& old, const std::string& contract,
                          const Review& review) {
  const int32_t next = round_ + 1;
  const int32_t threshold = EffectiveSplitThreshold();
  // Children are gathered apart, because the coordinator's row goes out before theirs but needs
  // their IDs, which are complete only after the loop.
  std::string childBuffer;
  std::string childIds;
  const std::vector<std::string> lines = SplitLines(ReplySection(contract, "CHILDDETAILS"));
  for (size_t number = 1; number <= lines.size(); ++number) {
    const std::string childLine = TrimLine(lines[number - 1]);
    // For the lines A, blank, B the names are built with the numbers 1 and 3, while the stub IDs
    // stay consecutive.
    if (childLine.empty()) continue;  // a blank line keeps its number
    const std::vector<std::string> f = SplitFields(childLine, '|');
    // Counts from 1, and a missing field reads as empty, so a short line still becomes a child.
    auto field = [&f](size_t n) { return n <= f.size() ? f[n - 1] : std::string(); };
    const int32_t given = RoundedNumber(field(2));
    // A missing, zero or negative size becomes the threshold itself, which is not above the
    // threshold, so such a child starts with NeedsSplit set to No.
    const int32_t size = given > 0 ? given : threshold;

    StubRegistryRow child = RoundRow(old, "Undecided", "Frontier", "Pending", size > threshold ? "Yes" : "No", next);
    child.StubID = FormatStubId(++nextStubNumber_);
    child.StubName = ChildStubName(line, static_cast<int>(number), field(1));
    child.ParentID = old.StubID;
    child.RoundCreated = next;
    child.ImplementationReady = "Yes";
    child.EstimatedSize = size;
    child.PurposeSummary = field(3);
    child.InterfaceSummary = field(4);
    child.ChildIDs.clear();
    AppendStubRegistryRow(childBuffer, child);
    childIds = childIds.empty() ? child.StubID : childIds + ";" + child.StubID;
    WriteRoundDossier(child,
                      {field(5), field(6), "- Child created in round " + std::to_string(next) + ".\r\n",
                       review.summary, field(7)},
                      todos_);
  }
  StubRegistryRow coordinator = FrozenRow(old, "Coordinator", round_, ReplySection(contract, "PARENT_PURPOSE"),
                                          ReplySection(contract, "PARENT_INTERFACE"));
  coordinator.EstimatedSize = kCoordinatorSize;
  coordinator.ChildIDs = childIds;
  AppendStubRegistryRow(output_, coordinator);
  output_ += childBuffer;
  WriteRoundDossier(coordinator,
                    {"- Depends on child stubs: " + childIds + "\r\n", "- Delegates to child stubs only.\r\n",
                     ReplySection(contract, "PARENT_SPLITNOTES"), review.summary,
                     "- Coordinator only. No implementation logic.\r\n"},
                    todos_);
  ++processed_;
  ++decided_;
  Heartbeat("Round still has frontier work remaining", frontierBefore_,
            "Round still has frontier work remaining.\r\n" + Progress(frontierBefore_), 0);
}

RoundProvider StageProvider(std::string_view stage, std::string& message) {
  RoundProvider provider;
  provider.index = CheckStageProvider(stage, message);
  // The provider table is consulted only for an index above 0; otherwise the folder stays empty.
  if (provider.index > 0) provider.workingFolder = std::string(std::string_view(Provider(provider.index).WorkingDir));
  return provider;
}

}  // namespace

std::string ProjectStubSummary() {
  const std::string templateKey = ProjectTemplateKey();
  return "- Total stubs: " + std::to_string(CountStubRegistryDataLines()) + "\r\n- Non-root stubs: " +
         std::to_string(CountNonRootStubs()) + "\r\n- Primary language: " + ProjectPrimaryLanguage() +
         "\r\n- Root family: " + ActiveSourceFamily() + "\r\n- Primary preset: " + ProjectPresetKey() +
         "\r\n- Template: " + (templateKey.empty() ? std::string("(none)") : templateKey);
}

// Reads the project summary afresh on each call, where StubRound::Progress reuses the one it holds
// for the pass.
std::string StubRoundProgressText(int32_t round, int32_t frontierBefore, int32_t frontierAfter, int32_t processed,
                                  std::string_view lastStubId, std::string_view lastStubName) {
  return ProgressLines(round, frontierBefore, frontierAfter, processed, lastStubId, lastStubName) +
         ProjectStubSummary();
}

void ReportStubRoundHeartbeat(std::string_view status, int32_t round, int32_t frontier, int32_t processed,
                              std::string_view lastStubId, std::string_view lastStubName, std::string_view detail,
                              int32_t exitCode) {
  if (!IsCliRunActive()) return;
  UpdateRunManifest("stubs:run-round", status, exitCode, round, frontier, processed, lastStubId, lastStubName,
                    detail);
}

bool RunCurrentStubRound(std::string& message) {
  AppendLogLine(AppLogPath(), "RunCurrentStubRound: entered.");
  if (!FileExists(StubRegistryPath())) {
    message = "Create the initial stub batch first.";
    return false;
  }
  RoundProvider stubProvider = StageProvider("StubRefinement", message);
  AppendLogLine(AppLogPath(), "RunCurrentStubRound: stub provider index=" + std::to_string(stubProvider.index) + ".");
  if (stubProvider.index == 0) return false;
  RoundProvider inspector = StageProvider("Inspector", message);
  AppendLogLine(AppLogPath(), "RunCurrentStubRound: inspector provider index=" + std::to_string(inspector.index) + ".");
  if (inspector.index == 0) return false;

  // The providers are checked first, so a stage without one ends the run before the lock is taken.
  // The round number is read under the lock, and the lock is held through Run, so another holder
  // cannot change the frontier in between.
  const StubRegistryLock lock;
  if (!lock.held()) {
    message = lock.refusal();
    return false;
  }
  const int32_t round = CurrentFrontierRound();
  if (round == 0) {
    message = "No frontier stubs remain. Structural approval may be possible.";
    ReportStubRoundHeartbeat(message, 0, 0, 0, "", "", "No frontier round is currently open.", 7);
    return false;
  }
  StubRound pass(round, std::move(stubProvider), std::move(inspector));
  return pass.Run(message);
}

}  // namespace velmaris
