/*
 * Starts board reviews with a chosen retry budget, shows the user their latest documents and
 * settles a pending escalation. The reviews themselves run in board_review; what they leave in the
 * stage's runtime record is what ApproveBoardOverride reads and rewrites.
 */
#include "boards/board_gates.h"

#include "boards/board_review.h"
#include "definition/board_routing.h"
#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/internal_log.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/desktop_open.h"
#include "providers/provider_dispatch.h"

namespace velmaris {
namespace {

/// Opens the path for the user, or, in command-line mode or without a display, names it in the message.
bool OpenForUser(std::string_view path, std::string_view openedMessage, std::string_view label, std::string& message) {
  // In command-line mode the opener is not even tried; an opener that fails also leads to the
  // message with the path.
  if (!StartedWithArguments() && OpenWithDesktopOpener(path)) {
    message = std::string(openedMessage);
  } else {
    message = std::string(label) + std::string(path) + ".";
  }
  return true;
}

}  // namespace

bool RunBoardReviewWithRetries(std::string_view stage, std::string& message, const BoardReviewWatch& watch) {
  int32_t retries = CurrentSettings().BoardMaxRetryCycles;
  // Replaced here because RunBoardReview would turn a negative budget into 0; a configured 0 stays
  // 0.
  if (retries < 0) retries = 2;
  return RunBoardReview(stage, retries, message, watch);
}

bool RunBoardReviewOnce(std::string_view stage, std::string& message, const BoardReviewWatch& watch) {
  // A budget of 1 allows up to three attempts (1 + 2): after an escalation at attempt number 3
  // they are 4, 5 and 6, unless kBoardReviewMaxAttempts ends them sooner.
  return ContinueBoardReview(stage, 1, message, watch);
}

bool OpenLatestBoardReview(std::string_view stage, std::string& message) {
  const std::string aggregate = LatestBoardReviewAggregate(stage);
  // A path without a file behind it counts as no aggregate, and the run folder is tried instead.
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
  if (IsReliabilityEnabled()) {
    message = "Board override denied while reliability mode is enabled.";
    // The escalation stays open, so the override can be asked for again once reliability mode is
    // off.
    record.PendingEscalation = true;
    record.LastVerdict = "Blocked";
    record.LastStatus = message;
    WriteBoardRuntimeState(stage, record);
    LogBoardEvent("Board override denied" + fields);
    return false;
  }
  message = "Board override approved by user.";
  // With the escalation cleared, a later RunBoardReviewOnce starts a new run instead of going on
  // from this one.
  record.PendingEscalation = false;
  record.LastVerdict = "OverrideApproved";
  record.LastStatus = message;
  // The approval counts only once it is in the runtime state, so the log line waits for the write.
  if (!WriteBoardRuntimeState(stage, record)) {
    message = "Could not write " + BoardRuntimePath() + ".";
    return false;
  }
  LogBoardEvent("Board override approved" + fields);
  return true;
}

}  // namespace velmaris
