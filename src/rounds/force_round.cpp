/*
 * Takes stubs through the force dialog in one pass over the registry and then refreshes what is
 * derived from it. RunForceStubSelection checks the providers, takes the registry lock, settles
 * the round and hands the registry text to ForceRound::Run. Run gathers rows in a memory buffer
 * that replaces the registry file only once the pass is over; the rebuild, sync and render steps
 * come after that write. The caller's message string is shared by the dialogs and the later steps,
 * so the first refusal is saved during the pass.
 */
#include "rounds/force_round.h"

#include <functional>

#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/provider_table.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "providers/provider_dispatch.h"
#include "rounds/contract_qa.h"
#include "rounds/force_dialog.h"
#include "rounds/force_dialog_records.h"
#include "rounds/force_round_heartbeat.h"
#include "rounds/stub_round_engine.h"
#include "stubs/board_stub_rework.h"
#include "stubs/completion_metadata.h"
#include "stubs/coverage_matrix.h"
#include "stubs/source_tree.h"
#include "stubs/stub_dossier_sync.h"
#include "stubs/stub_registry.h"
#include "stubs/stub_registry_lock.h"

namespace velmaris {
namespace {

constexpr int kListedStubs = 8;

/// The first data row whose StubID (trimmed, upper-cased) is the id; empty when none.
std::string FindRequestedRow(std::string_view registry, std::string_view upperId) {
  std::string found;
  ForEachStubRegistryRow(registry, [&](std::string_view row) {
    // The callback has no way to end the walk, so the empty check is what keeps the first match
    // when an id occurs twice.
    if (found.empty() && UpperTrim(StubRegistryField(row, kStubIdColumn)) == upperId) found = std::string(row);
  });
  return found;
}

// With no request only Frontier rows qualify; a Blocked row is retried only when it is asked for
// by id. The requested id must already be trimmed and upper-cased, because only the row's side is
// normalised here.
bool Selected(std::string_view row, std::string_view requested, int32_t round) {
  if (!requested.empty() && UpperTrim(StubRegistryField(row, kStubIdColumn)) != requested) return false;
  const std::string state = UpperTrim(StubRegistryField(row, kLifecycleStateColumn));
  if (state != "FRONTIER" && !(state == "BLOCKED" && !requested.empty())) return false;
  return NumberValue(StubRegistryField(row, kRoundAssignedColumn)) == round;
}

/// The pass over the selected stubs and the steps after it.
/// One line on why the dialog of a stub was refused: its open gaps where the outcome lists them, else its message.
std::string CauseOf(const std::string& id, const std::string& name, const std::string& message,
                    const std::string& outcome) {
  constexpr std::string_view kGaps = "- Open gaps: ";
  constexpr size_t kMaxCause = 600;
  std::string cause = message;
  // Everything after the marker is taken, up to the end of the outcome, so gaps spread over
  // several lines are kept.
  if (const size_t at = outcome.find(kGaps); at != std::string::npos) cause = outcome.substr(at + kGaps.size());
  // CRLF is replaced before a lone LF so that a line end becomes one blank: "no test\r\n- no
  // owner" turns into "no test - no owner".
  cause = Trim(ReplaceAll(ReplaceAll(cause, "\r\n", " "), "\n", " "));
  // When the gaps begin on the line after the marker, the text now starts with the bullet of the
  // first gap, which is dropped.
  if (cause.rfind("- ", 0) == 0) cause.erase(0, 2);
  if (cause.size() > kMaxCause) cause = cause.substr(0, kMaxCause) + " ...";
  return Trim(id + " " + name) + ": " + cause;
}

// Holds the counters and texts of a single pass. Run does not reset the counters or the first
// cause, so an object serves one call, and the caller's message string must outlive it.
class ForceRound {
 public:
  ForceRound(std::string requested, int32_t round, int provider, std::string& message)
      : requested_(std::move(requested)), round_(round), provider_(provider), message_(message) {}

  bool Run(const std::string& registry, std::string outcome);

 private:
  // The last id and name stay set after the pass, so the post-round heartbeats still carry the
  // last stub handled.
  void Heartbeat(std::string_view phase, int32_t frontier, std::string_view detail, int exitCode) const {
    ReportForceRoundHeartbeat(phase, round_, frontier, processed_, lastId_, lastName_, detail, exitCode);
  }
  /// Reports the post-round step and runs it.
  bool Step(std::string_view step, std::string_view text, const std::function<bool()>& action) const;
  /// A failed post-round step: its message and a Blocked heartbeat; false.
  bool Fail(std::string message);
  bool Finish();

  // Trimmed and upper-cased id; empty means the whole round.
  std::string requested_;
  int32_t round_;
  int provider_;
  std::string& message_;
  // Counts the stubs handed to the dialog, accepted or not; zero makes Finish report that nothing
  // was processed.
  int32_t processed_ = 0;
  int32_t accepted_ = 0;
  std::string lastId_, lastName_;
  std::string firstCause_;  // why the first stub the round could not take up was refused
  std::string newRegistry_;
};

// Rows outside the selection are copied as they are, in registry order. For a selected stub the
// pass itself appends nothing: the dialog gets the buffer and is responsible for the rows that
// take the stub's place.
bool ForceRound::Run(const std::string& registry, std::string outcome) {
  newRegistry_ = StubRegistryHeader() + "\r\n";
  // A quarter more than the old size leaves room for added rows; it only saves reallocations and
  // sets no limit.
  newRegistry_.reserve(registry.size() + registry.size() / 4);
  int32_t nextStubNumber = HighestStubNumber(registry);
  MakeFolderTree(ForceDialogsFolder());
  // The registry file is rewritten only after the pass, so the round's frontier count and the stubs' branch
  // depths stay those of the start.
  const int32_t frontier = CountFrontierForRound(round_);
  const StubBranches branches(registry);
  ForEachStubRegistryRow(registry, [&](std::string_view row) {
    if (!Selected(row, requested_, round_)) {
      AppendBufferLine(newRegistry_, row);
      return;
    }
    lastId_ = StubRegistryField(row, kStubIdColumn);
    lastName_ = StubRegistryField(row, kStubNameColumn);
    AppendLogLine(AppLogPath(), "RunForceStubSelection: force dialog starting for " + lastId_ + ".");
    const bool accepted = RunForceDialogForStub(row, provider_, round_, nextStubNumber, newRegistry_, message_,
                                                outcome, frontier, branches.Depth(row));
    // Saved at once, because message_ and outcome are reused by the next stub and message_ also by
    // the completion sync.
    if (!accepted && firstCause_.empty()) firstCause_ = CauseOf(lastId_, lastName_, message_, outcome);
    std::string phase = "Blocked";
    if (accepted) {
      ++accepted_;
      phase = LowerText(outcome + message_).find("maxrefined") != std::string::npos ? "Max-refined accepted"
                                                                                    : "SplitApplied";
    }
    // Counted before the heartbeat, so the reported number includes this stub; a refusal is
    // reported with exit code 4 and the pass goes on.
    ++processed_;
    Heartbeat(phase, frontier, outcome, accepted ? 0 : 4);
  });

  WriteAllForceDialogIndex();
  // The new registry must be on file before the steps below, which work from it. A failed write
  // ends the round here, before anything derived is rebuilt.
  if (!Step("Post-round registry write", "Writing force round registry checkpoint.",
            [this] { return WriteTextFileAtomic(StubRegistryPath(), newRegistry_); })) {
    return Fail("Could not write the force round registry checkpoint.");
  }
  // The coverage step reports true regardless and the result of the dossier step is dropped, so
  // neither of them can end the round.
  Step("Post-round coverage rebuild", "Rebuilding coverage matrix from registry.", [] {
    RebuildCoverageMatrix();
    return true;
  });
  Step("Post-round dossier rebuild", "Rebuilding stub dossiers from registry.", [] { return SyncStubDossiers(); });
  if (!Step("Post-round completion sync", "Synchronizing completion metadata from registry.",
            [this] { return SyncCompletionMetadata(message_); })) {
    return Fail(Trim(message_).empty() ? std::string("Could not synchronize completion metadata.") : message_);
  }
  // The fixture mode leaves before the source render and Finish, so it returns true even when no
  // stub was accepted.
  if (IsOfflineTargetFixture()) {
    message_ = "Target fixture force round completed.";
    return true;
  }
  // A separate string, so the renderer's text reaches the caller only on failure.
  std::string renderMessage;
  if (!Step("Post-round source render", "Rendering source tree from registry.",
            [&renderMessage] { return RenderStubSourceTree(renderMessage); })) {
    return Fail(Trim(renderMessage).empty() ? std::string("Could not render source tree.") : renderMessage);
  }
  return Finish();
}

// The heartbeat goes out before the action, so a long or failing step is already named in the
// run's progress. The frontier is counted afresh for it.
bool ForceRound::Step(std::string_view step, std::string_view text, const std::function<bool()>& action) const {
  Heartbeat(step, CountFrontierForRound(round_), text, 0);
  return action();
}

bool ForceRound::Fail(std::string message) {
  message_ = std::move(message);
  Heartbeat("Blocked", CountFrontierForRound(round_), message_, 4);
  return false;
}

// Decides the round's result from the two counters: nothing processed and nothing accepted both
// fail with exit code 4, while one accepted stub is enough for success even if others were
// refused.
bool ForceRound::Finish() {
  Heartbeat("Post-round finalize", CountFrontierForRound(round_), "Force round finalization completed.", 0);
  const int32_t frontier = CountFrontierForRound(round_);
  if (processed_ == 0) {
    message_ = "No frontier stubs were processed in force mode.\r\n" + ReportForceStatus(requested_);
    Heartbeat("Blocked", frontier, message_, 4);
    return false;
  }
  if (accepted_ > 0) {
    message_ = "Dialogic force round completed.";
    Heartbeat("Max-refined accepted", frontier, ForceApprovalSummary(), 0);
    return true;
  }
  // Stubs were taken up but none was accepted: the round says so rather than the last closing step's sentence.
  message_ = "Dialogic force round made no usable progress.";
  if (!firstCause_.empty()) message_ += " First cause: " + firstCause_;
  Heartbeat("Blocked", frontier, message_, 4);
  return false;
}

}  // namespace

std::string ReportForceStatus(std::string_view requestedStub) {
  const std::string requested = UpperTrim(requestedStub);
  std::string report = "- Requested stub: " + (requested.empty() ? std::string("(none)") : requested) + "\r\n";
  report += "- Current frontier round: " + std::to_string(CurrentFrontierRound()) + "\r\n";
  const std::string registry = ReadTextFile(StubRegistryPath());
  // A blank registry ends the report after its first two lines, without counts or a next action.
  if (Trim(registry).empty()) return report;
  if (!requested.empty()) {
    const std::string row = FindRequestedRow(registry, requested);
    if (!row.empty()) {
      report += "- Requested lifecycle: " + StubRegistryField(row, kLifecycleStateColumn) + "\r\n";
      report += "- Requested node role: " + StubRegistryField(row, kNodeRoleColumn) + "\r\n";
      const std::string children = StubRegistryField(row, kChildIdsColumn);
      if (!Trim(children).empty()) report += "- Requested child ids: " + children + "\r\n";
    }
  }
  int frontier = 0;
  int blocked = 0;
  std::string frontierList, blockedList;
  ForEachStubRegistryRow(registry, [&](std::string_view row) {
    const std::string state = UpperTrim(StubRegistryField(row, kLifecycleStateColumn));
    const std::string line =
        "- " + StubRegistryField(row, kStubIdColumn) + " " + StubRegistryField(row, kStubNameColumn) + "\r\n";
    // The counter runs on past the limit, so with 11 Frontier stubs the report says 11 and lists
    // the first 8.
    if (state == "FRONTIER" && ++frontier <= kListedStubs) frontierList += line;
    if (state == "BLOCKED" && ++blocked <= kListedStubs) blockedList += line;
  });
  report += "- Frontier stubs: " + std::to_string(frontier) + "\r\n" + frontierList;
  report += "- Blocked stubs: " + std::to_string(blocked) + "\r\n" + blockedList;
  report += frontier > 0  ? "- Next action: run stubs:force-all or force-one on a listed frontier stub.\r\n"
            : blocked > 0 ? "- Next action: inspect the listed blocked stub before force approval.\r\n"
                          : "- Next action: force approval may be possible.\r\n";
  return report;
}

bool RunForceStubSelection(std::string_view requestedStub, std::string& message) {
  if (!FileExists(StubRegistryPath())) {
    message = "Create the initial stub batch first.";
    return false;
  }
  // Both stages need a provider before the lock is taken or the board rework runs. Only the
  // StubRefinement provider is kept and passed to the dialogs.
  const int provider = CheckStageProvider("StubRefinement", message);
  if (provider == 0 || CheckStageProvider("Inspector", message) == 0) return false;

  // Held until the function returns, so reading the registry, the dialogs and the final write all
  // fall under one lock.
  const StubRegistryLock lock;
  if (!lock.held()) {
    message = lock.refusal();
    return false;
  }
  std::string outcome;
  ApplyBoardStubRework(outcome);
  // Read after the board rework, so the pass starts from whatever that call left on file.
  const std::string registry = ReadTextFile(StubRegistryPath());
  const std::string requested = UpperTrim(requestedStub);
  int32_t round = 0;
  if (requested.empty()) {
    round = CurrentFrontierRound();
  } else {
    const std::string row = FindRequestedRow(registry, requested);
    if (row.empty()) {
      message = "Stub not found for force-one: " + requested;
      return false;
    }
    const std::string state = UpperTrim(StubRegistryField(row, kLifecycleStateColumn));
    if (state != "FRONTIER" && state != "BLOCKED") {
      message = requested + " is not a Frontier or retryable Blocked stub.\r\n" + ReportForceStatus(requested);
      return false;
    }
    round = RoundedNumber(StubRegistryField(row, kRoundAssignedColumn));
    if (round < 1) round = CurrentFrontierRound();
  }
  if (round == 0) {
    message = "No frontier stubs remain. Force approval may be possible.\r\n" + ReportForceStatus(requested);
    // No pass was started, so the counters are zero and the stub fields empty; exit code 7 sets
    // this apart from the 4 of a blocked round.
    ReportForceRoundHeartbeat(message, 0, 0, 0, "", "", message, 7);
    return false;
  }
  ForceRound pass(requested, round, provider, message);
  return pass.Run(registry, std::move(outcome));
}

bool RunForceAll(std::string& message) { return RunForceStubSelection("", message); }

bool RunForceOne(std::string_view stubId, std::string& message) {
  // A blank id must be stopped here, since RunForceStubSelection takes an empty request as the
  // whole frontier round.
  if (Trim(stubId).empty()) {
    message = "Stub identifier is empty.";
    return false;
  }
  return RunForceStubSelection(stubId, message);
}

}  // namespace velmaris
