/*
 * Decides whether a project may pass its board gates and carries out the user's actions on a board
 * review. A gate check runs from the two public gate functions through a loop over the stages to
 * the rule for one stage; the first refusal ends it and leaves its reason in the message. Routing
 * and verdicts are read from the project's stored state at check time, not cached here. The user's
 * override edits the same runtime record that the gates read, but stores a verdict they do not
 * accept.
 */
#include "definition/board_gates.h"

#include <array>
#include <set>

#include "definition/board_review.h"
#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/internal_log.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/desktop_open.h"
#include "providers/provider_dispatch.h"
#include "readiness/requirement_evidence.h"
#include "stubs/completion_metadata.h"
#include "stubs/target_derivation.h"

namespace velmaris {
namespace {

constexpr std::string_view kReliabilityDisabled = "Reliability mode is disabled.";

void LogBoardEvent(std::string_view text) {
  const std::string path = BoardLogPath();
  // Without a log path the event is dropped and the caller carries on.
  if (!path.empty()) AppendLogLine(path, text);
}

/// Opens the path for the user, or, in command-line mode or without a display, names it in the message.
bool OpenForUser(std::string_view path, std::string_view openedMessage, std::string_view label, std::string& message) {
  // The argument test comes first, so in command-line mode the opener is not started at all. An
  // opener that fails also falls through to the message with the path.
  if (!StartedWithArguments() && OpenWithDesktopOpener(path)) {
    message = std::string(openedMessage);
  } else {
    message = std::string(label) + std::string(path) + ".";
  }
  // Naming the path counts as success too, since the user can then open it by hand.
  return true;
}

/// The gate rule for one stage: an enabled, reliable board that approved (an override does not count).
bool StageGatePasses(std::string_view stage, std::string_view boardId, std::string& message) {
  const std::string display = BoardStageDisplayName(stage);
  // A blank id, an id without a section in the library and a disabled board share one message.
  if (Trim(boardId).empty() || !IniHasSection(BoardsLibraryPath(), BoardSectionName(boardId)) ||
      !IsBoardEnabled(boardId)) {
    message = display + " stage has no enabled board.";
    return false;
  }
  std::string rule;
  if (!ValidateReliabilityBoard(boardId, rule)) {
    message = display + " stage: " + rule;
    return false;
  }
  // IsStageBoardApproved accepts just Approve and ApproveWithNotes, so the OverrideApproved
  // verdict written by ApproveBoardOverride stops here.
  if (!IsStageBoardApproved(stage)) {
    message = display + " stage has no approving board verdict.";
    return false;
  }
  return true;
}

/// Checks the stages in order (the first `count` of Definition, Structure, Stubs, Todos; Stubs and Todos are
/// skipped for a MiniBasic or forms-library target).
bool CheckStageGates(size_t count, std::string& message) {
  static constexpr std::array<std::string_view, 4> kStages = {"DEFINITION", "STRUCTURE", "STUBS", "TODOS"};
  std::array<std::string, 4> routing;
  ReadStageBoardRouting(routing[0], routing[1], routing[2], routing[3]);
  // For a MiniBasic or forms-library target both gates come down to Definition and Structure,
  // whether the caller asked for 3 or 4 stages.
  const size_t checked = IsMiniBasicOrFormsTarget() ? 2 : count;
  for (size_t i = 0; i < checked; ++i) {
    if (!StageGatePasses(kStages[i], routing[i], message)) return false;
  }
  message.clear();
  return true;
}

}  // namespace

bool RunBoardReviewWithRetries(std::string_view stage, std::string& message) {
  // Zero is kept as a real budget of no retries; -1, for example, becomes 2.
  int32_t retries = CurrentSettings().BoardMaxRetryCycles;
  if (retries < 0) retries = 2;
  return RunBoardReview(stage, retries, message);
}

bool RunBoardReviewOnce(std::string_view stage, std::string& message) { return RunBoardReview(stage, 1, message); }

bool OpenLatestBoardReview(std::string_view stage, std::string& message) {
  // The aggregate's path is computed from the stored folder and retry count, so it can name a file
  // that does not exist. The run folder is the fallback in that case.
  const std::string aggregate = LatestBoardReviewAggregate(stage);
  if (!aggregate.empty() && FileExists(aggregate)) {
    return OpenForUser(aggregate, "Opened latest board review aggregate.", "Latest board review aggregate: ",
                       message);
  }
  const std::string folder = LatestBoardReviewFolder(stage);
  if (!Trim(folder).empty() && FolderExists(folder)) {
    return OpenForUser(folder, "Opened latest board review folder.", "Latest board review folder: ", message);
  }
  message = "No board review artifacts are available yet.";
  return false;
}

bool ApproveBoardOverride(std::string_view stage, std::string& message) {
  BoardRuntimeRecord record;
  ReadBoardRuntimeState(stage, record);
  if (!record.PendingEscalation) {
    message = "No pending board escalation exists for this stage.";
    return false;
  }
  const std::string fields = " | stage=" + BoardStageDisplayName(stage) + " | board=" + record.LastBoardId +
                             " | run=" + record.LastRunToken;
  // A denial is also stored: the escalation stays pending and the verdict becomes Blocked, so the
  // status text shows the reason afterwards.
  if (IsReliabilityEnabled()) {
    message = "Board override denied while reliability mode is enabled.";
    record.PendingEscalation = true;
    record.LastVerdict = "Blocked";
    record.LastStatus = message;
    WriteBoardRuntimeState(stage, record);
    LogBoardEvent("Board override denied" + fields);
    return false;
  }
  // The record that was read is changed in place, so the retry count, board, run token and review
  // folder survive and the latest review can still be opened.
  message = "Board override approved by user.";
  record.PendingEscalation = false;
  record.LastVerdict = "OverrideApproved";
  record.LastStatus = message;
  if (!WriteBoardRuntimeState(stage, record)) {
    message = "Could not write " + BoardRuntimePath() + ".";
    return false;
  }
  // Logged after the write has succeeded, so the log does not report an override that was not
  // stored.
  LogBoardEvent("Board override approved" + fields);
  return true;
}

bool ValidateReliabilityBoard(std::string_view boardId, std::string& message) {
  message.clear();
  const std::string members = BoardMemberIds(boardId);
  // Ids are compared trimmed and in upper case: "ARCHITECT; architect;;QA_REVIEWER" holds two
  // distinct reviewers and fails the count of three.
  std::set<std::string> distinct;
  for (const std::string& entry : SplitFields(members, ';')) {
    const std::string id = UpperTrim(entry);
    if (!id.empty()) distinct.insert(id);
  }
  if (distinct.size() < 3) {
    message = "Reliability board requires at least three distinct reviewers.";
    return false;
  }
  if (!MemberListContains(members, "ARCHITECT")) {
    message = "Reliability board is missing the architecture reviewer.";
    return false;
  }
  if (!MemberListContains(members, "QA_REVIEWER")) {
    message = "Reliability board is missing the coverage reviewer.";
    return false;
  }
  // One of the two is enough, so ARCHITECT, QA_REVIEWER and SECURITY_REVIEWER form a smallest
  // passing board.
  if (!MemberListContains(members, "SECURITY_REVIEWER") && !MemberListContains(members, "ADVERSARIAL_REVIEWER")) {
    message = "Reliability board is missing the adversarial reviewer.";
    return false;
  }
  return true;
}

bool CheckReliabilityStubGates(std::string& message) {
  message.clear();
  if (!IsReliabilityEnabled()) {
    message = std::string(kReliabilityDisabled);
    return false;
  }
  return CheckStageGates(3, message);
}

bool CheckReliabilityGates(std::string& message) {
  message.clear();
  // Tested before the reliability setting, so the fixture can pass with reliability mode off.
  if (IsOfflineTargetFixture()) {
    if (AllCompletionTargetsDone() && CheckRequirementEvidence(message)) return true;
    // When the targets are not done, the evidence check is skipped and the message is still empty;
    // this supplies a reason. A reason from the evidence check itself is kept.
    if (Trim(message).empty()) {
      message = "Offline target fixture board approval requires complete verified target evidence.";
    }
    return false;
  }
  if (!IsReliabilityEnabled()) {
    message = std::string(kReliabilityDisabled);
    return false;
  }
  return CheckStageGates(4, message);
}

}  // namespace velmaris
