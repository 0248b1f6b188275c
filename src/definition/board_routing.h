#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Which board of experts reviews which stage of the open project (05_Experts/05_10_Stage_Board_Routing.cfg), the
// state of each stage's latest board review (05_Experts/05_20_Board_Runtime.cfg), the import of the older
// single-board file (05_Experts/05_00_Active_Board.cfg), the paths of the review files and the board status
// texts. Stage words are DEFINITION, STRUCTURE, STUBS and TODOS, compared after UpperTrim. Every path is empty and
// every writer returns false when no project is open.

namespace velmaris {

/// Appends an event line to the open project's 90_Logs/board.log (only while internal logging is on).
void LogBoardEvent(std::string_view text);

std::string BoardStageDisplayName(std::string_view stage);
/// The provider route of the stage's rework ("Definition", "Structure", "StubRefinement", "Coding").
std::string BoardStageRoute(std::string_view stage);

// ---- paths ----

std::string ProjectExpertsFolder();
std::string LegacyActiveBoardPath();
std::string StageBoardRoutingPath();
std::string BoardRuntimePath();
std::string BoardLogPath();
std::string BoardReworkRequestPath();
std::string CompletionReworkRequestPath();
std::string BoardReviewsRoot();
std::string BoardReviewStageFolder(std::string_view stage);
std::string BoardReviewRunFolder(std::string_view stage, std::string_view runToken);
/// "attempt_" and the number as at least two digits.
std::string AttemptFolderName(int32_t n);
std::string BoardReviewAttemptPrefix(std::string_view stage, std::string_view runToken, int32_t n);
/// A time stamp made into a folder name: ":", "\" and "/" as "-", blanks as "_", then SafeIdentifier.
std::string SafeRunToken(std::string_view text);
std::string BoardRuntimeSectionName(std::string_view stage);

// ---- routing ----

bool ReadStageBoardRouting(std::string& definitionBoard, std::string& structureBoard, std::string& stubsBoard,
                           std::string& todosBoard);
bool WriteStageBoardRouting(std::string_view definitionBoard, std::string_view structureBoard,
                            std::string_view stubsBoard, std::string_view todosBoard);
/// The board routed to the stage (after the legacy import); empty for a stage word outside the four.
std::string StageBoardId(std::string_view stage);
bool SelectStageBoard(std::string_view stage, std::string_view boardId, std::string& message);
bool ReadLegacyActiveBoard(std::string& importedBoardId, std::string& message);
/// Turns the older single-board file into the routing of all four stages, once per project.
bool ImportLegacyActiveBoard(std::string& message);

// ---- runtime state ----

struct BoardRuntimeRecord {
  int32_t RetryCount = 0;
  bool PendingEscalation = false;
  std::string LastBoardId;
  std::string LastRunToken;
  std::string LastVerdict;
  std::string LastStatus;
  std::string LastReviewFolder;
};

std::string BoardRuntimeSectionText(std::string_view stage, int32_t retryCount, bool pendingEscalation,
                                    std::string_view lastBoardId, std::string_view lastRunToken,
                                    std::string_view lastVerdict, std::string_view lastStatus,
                                    std::string_view lastReviewFolder);
bool WriteBoardRuntimeState(std::string_view stage, int32_t retryCount, bool pendingEscalation,
                            std::string_view lastBoardId, std::string_view lastRunToken, std::string_view lastVerdict,
                            std::string_view lastStatus, std::string_view lastReviewFolder);
bool WriteBoardRuntimeState(std::string_view stage, const BoardRuntimeRecord& record);
bool ReadBoardRuntimeState(std::string_view stage, int32_t& retryCount, bool& pendingEscalation,
                           std::string& lastBoardId, std::string& lastRunToken, std::string& lastVerdict,
                           std::string& lastStatus, std::string& lastReviewFolder);
bool ReadBoardRuntimeState(std::string_view stage, BoardRuntimeRecord& record);
bool ResetBoardRuntimeState(std::string_view stage);
/// The latest verdict is Approve or ApproveWithNotes (an override does not count).
bool IsStageBoardApproved(std::string_view stage);
bool IsBoardEscalationPending(std::string_view stage);
bool RearmBoardEscalation(std::string_view stage);
std::string LatestBoardReviewFolder(std::string_view stage);
/// The aggregate file of the latest attempt of the latest run; empty when no run folder is recorded.
std::string LatestBoardReviewAggregate(std::string_view stage);

// ---- status texts ----

std::string StageBoardStatusText(std::string_view stage);
std::string BoardStatusWord(std::string_view boardId);
std::string BoardsStatusLine();

namespace detail {
/// The entries of a stage's board combo box: "(None)" and then the list text of every enabled board, with the
/// index of the entry to select (the current board's, or 0).
struct BoardComboEntries {
  std::vector<std::string> items;
  int selected = 0;
};
BoardComboEntries BoardComboEntriesFor(std::string_view currentBoardId);
/// The board id of a combo entry's text; "(None)" and unknown texts give the empty id.
std::string BoardIdFromComboText(std::string_view text);
}  // namespace detail

}  // namespace velmaris
