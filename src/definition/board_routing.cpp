/*
 * Keeps which expert board serves each of the four stages, and how its last review ended, in two
 * config files of the open project. One file holds the routing as a whole and is rewritten on
 * every change; the other has one runtime section per stage, replaced or removed singly. Selecting
 * a board, asking for a stage's board and building the status line first import an older
 * single-board file, which has to happen before a routing file exists. Approval, escalation,
 * status text and the paths of the latest review are then derived from the stored runtime section.
 * Without an open project, reads give empty values and writes return false.
 */
#include "definition/board_routing.h"

#include <array>

#include "definition/boards_library.h"
#include "definition/experts_library.h"
#include "foundation/app_settings.h"
#include "foundation/config_text.h"
#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

// The key is the word callers pass, and the routingKey is the entry name in the routing file. The
// other fields supply the display name, the value of BoardStageRoute and the short word of the
// status line.
struct BoardStage {
  std::string_view key, displayName, route, routingKey, statusWord;
};

/// The four board stages in routing-file order.
constexpr std::array<BoardStage, 4> kBoardStages = {{
    {"DEFINITION", "Definition", "Definition", "DefinitionBoard", "Def"},
    {"STRUCTURE", "Structure", "Structure", "StructureBoard", "Str"},
    {"STUBS", "Stubs", "StubRefinement", "StubsBoard", "Stubs"},
    {"TODOS", "Todos", "Coding", "TodosBoard", "Todos"},
}};

// Used for reading; WriteStageBoardRouting spells the same section out in its header line, so the
// two must change together.
constexpr std::string_view kRoutingSection = "Boards";
constexpr std::string_view kNoneEntry = "(None)";

using Routing = std::array<std::string, 4>;

/// Index of the stage in kBoardStages, or -1 for any other word.
int StageIndex(std::string_view stage) {
  // Case and outer blanks do not matter: " stubs " gives 2.
  const std::string key = UpperTrim(stage);
  for (size_t i = 0; i < kBoardStages.size(); ++i) {
    if (kBoardStages[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

std::string ExpertsFilePath(std::string_view name) {
  // Joining a name to an empty folder is avoided, so callers get an empty path instead of a bare
  // file name.
  const std::string folder = ProjectExpertsFolder();
  return folder.empty() ? std::string() : JoinPath(folder, name);
}

// The array is indexed like kBoardStages, so StageIndex picks the right slot. Without an open
// project the four entries are empty.
Routing ReadRouting() {
  Routing routing;
  ReadStageBoardRouting(routing[0], routing[1], routing[2], routing[3]);
  return routing;
}

bool WriteRouting(const Routing& routing) {
  return WriteStageBoardRouting(routing[0], routing[1], routing[2], routing[3]);
}

bool BoardUsable(std::string_view id) {
  // A routing entry can outlive its board, so the section is checked as well as the enabled flag.
  return IniHasSection(BoardsLibraryPath(), BoardSectionName(id)) && IsBoardEnabled(id);
}

}  // namespace

void LogBoardEvent(std::string_view text) {
  const std::string path = BoardLogPath();
  if (!path.empty()) AppendLogLine(path, text);
}

std::string BoardStageDisplayName(std::string_view stage) {
  const int i = StageIndex(stage);
  // An unknown stage word comes back unchanged, while BoardStageRoute answers it with an empty
  // string.
  return i < 0 ? std::string(stage) : std::string(kBoardStages[i].displayName);
}

std::string BoardStageRoute(std::string_view stage) {
  const int i = StageIndex(stage);
  return i < 0 ? std::string() : std::string(kBoardStages[i].route);
}

std::string ProjectExpertsFolder() { return ProjectPath("05_Experts"); }
std::string LegacyActiveBoardPath() { return ExpertsFilePath("05_00_Active_Board.cfg"); }
std::string StageBoardRoutingPath() { return ExpertsFilePath("05_10_Stage_Board_Routing.cfg"); }
std::string BoardRuntimePath() { return ExpertsFilePath("05_20_Board_Runtime.cfg"); }
std::string BoardLogPath() {
  const std::string logs = ProjectLogsFolder();
  return logs.empty() ? std::string() : JoinPath(logs, "board.log");
}
std::string BoardReworkRequestPath() { return ProjectPath("32_StubDossiers/Board_Rework_Request.md"); }
std::string CompletionReworkRequestPath() { return ProjectPath("35_Completion/35_02_Board_Rework_Request.md"); }
std::string BoardReviewsRoot() {
  const std::string logs = ProjectLogsFolder();
  return logs.empty() ? std::string() : JoinPath(logs, "BoardReviews");
}

std::string BoardReviewStageFolder(std::string_view stage) {
  const std::string root = BoardReviewsRoot();
  // Built from the display name, so "stubs" and "STUBS" lead to the same folder.
  return root.empty() ? std::string() : JoinPath(root, SafeIdentifier(BoardStageDisplayName(stage)));
}

std::string BoardReviewRunFolder(std::string_view stage, std::string_view runToken) {
  const std::string folder = BoardReviewStageFolder(stage);
  return folder.empty() ? std::string() : JoinPath(folder, SafeRunToken(runToken));
}

std::string AttemptFolderName(int32_t n) {
  // Pads to two digits: 3 gives attempt_03, 12 gives attempt_12 and 100 gives attempt_100.
  std::string digits = std::to_string(n);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return "attempt_" + digits;
}

// The result is a path stem to which a file's ending is added; LatestBoardReviewAggregate builds
// its name on the same attempt name, so both rely on AttemptFolderName.
std::string BoardReviewAttemptPrefix(std::string_view stage, std::string_view runToken, int32_t n) {
  const std::string folder = BoardReviewRunFolder(stage, runToken);
  return folder.empty() ? std::string() : JoinPath(folder, AttemptFolderName(n));
}

std::string SafeRunToken(std::string_view text) {
  std::string token(text);
  for (char& c : token) {
    // Separators are replaced before SafeIdentifier sees the text: "a:b c/d" is passed on as
    // "a-b_c-d".
    if (c == ':' || c == '\\' || c == '/') c = '-';
    if (c == ' ') c = '_';
  }
  return SafeIdentifier(token);
}

// The stage word is not checked against kBoardStages: "stubs" gives Stage.STUBS, and an unknown
// word gets a section name of its own.
std::string BoardRuntimeSectionName(std::string_view stage) { return "Stage." + UpperTrim(stage); }

bool ReadStageBoardRouting(std::string& definitionBoard, std::string& structureBoard, std::string& stubsBoard,
                           std::string& todosBoard) {
  std::array<std::string*, 4> slots = {&definitionBoard, &structureBoard, &stubsBoard, &todosBoard};
  // Cleared before the project check, so a false return does not leave a caller's old ids in
  // place.
  for (std::string* slot : slots) slot->clear();
  if (!IsProjectOpen()) return false;
  const IniSnapshot routing(StageBoardRoutingPath());
  for (size_t i = 0; i < slots.size(); ++i) *slots[i] = routing.Read(kRoutingSection, kBoardStages[i].routingKey, "");
  return true;
}

bool WriteStageBoardRouting(std::string_view definitionBoard, std::string_view structureBoard,
                            std::string_view stubsBoard, std::string_view todosBoard) {
  if (!IsProjectOpen()) return false;
  const std::array<std::string_view, 4> ids = {definitionBoard, structureBoard, stubsBoard, todosBoard};
  // The text is built from nothing and replaces the file, so a caller that changes one stage must
  // pass the other three ids along, as SelectStageBoard does.
  std::string text;
  AddTextLine(text, "[Boards]");
  for (size_t i = 0; i < ids.size(); ++i) AddConfigLine(text, kBoardStages[i].routingKey, ids[i]);
  // The experts folder may not exist yet in a project that has had no board files.
  MakeFolderTree(ProjectExpertsFolder());
  return WriteTextFileAtomic(StageBoardRoutingPath(), text);
}

std::string StageBoardId(std::string_view stage) {
  std::string message;
  // Imports first, so that a project with just the older file already answers with its board. A
  // failure message is dropped here.
  ImportLegacyActiveBoard(message);
  const int i = StageIndex(stage);
  return i < 0 ? std::string() : ReadRouting()[i];
}

bool SelectStageBoard(std::string_view stage, std::string_view boardId, std::string& message) {
  message.clear();
  if (!IsProjectOpen()) {
    message = "Load a project first.";
    return false;
  }
  // Must come before WriteRouting: that call creates the routing file, after which the older board
  // would no longer be imported.
  ImportLegacyActiveBoard(message);
  Routing routing = ReadRouting();

  // A blank id means no board. It skips the usability test and clears the stage's entry.
  const std::string id = Trim(boardId).empty() ? std::string() : SafeBoardId(boardId);
  if (!id.empty() && !BoardUsable(id)) {
    message = "Selected board is missing or disabled.";
    return false;
  }
  const int i = StageIndex(stage);
  // The other three entries go back as they were read.
  if (i >= 0) routing[i] = id;
  if (!WriteRouting(routing)) {
    message = "Could not write " + StageBoardRoutingPath() + ".";
    return false;
  }
  // The approval test looks at the stored verdict and not at the board it came from, so the former
  // board's approval would otherwise count for the new one. Choosing the same board again also
  // clears its verdict. A failed routing write returns earlier and leaves the record alone.
  ResetBoardRuntimeState(stage);

  const std::string display = BoardStageDisplayName(stage);
  message = display + " board set to " + (id.empty() ? std::string(kNoneEntry) : BoardDisplayName(id)) + ".";
  LogBoardEvent("Stage board selected | stage=" + display + " | board=" + (id.empty() ? "(none)" : id));
  return true;
}

// Success with an empty id means there was nothing to import; false means no open project or a
// board that could not be saved. ImportLegacyActiveBoard relies on this difference.
bool ReadLegacyActiveBoard(std::string& importedBoardId, std::string& message) {
  importedBoardId.clear();
  if (!IsProjectOpen()) return false;
  const std::string path = LegacyActiveBoardPath();
  if (!FileExists(path)) return true;

  const IniSnapshot legacy(path);
  // A file without the Enabled entry yields a disabled board.
  const bool enabled = RoundedNumber(legacy.Read("Board", "Enabled", "0")) != 0;
  std::string name = legacy.Read("Board", "BoardName", "");
  const std::string members = legacy.Read("Board", "MemberIDs", "");
  // A file that lists no members is treated like a missing one, and no board is made from it.
  if (Trim(members).empty()) return true;
  if (Trim(name).empty()) name = CurrentProject().ProjectName.str() + " Imported Board";
  return SaveBoard("", name, members, enabled, importedBoardId, message);
}

bool ImportLegacyActiveBoard(std::string& message) {
  message.clear();
  // A project whose folder is gone (moved or deleted) is not made again here as a skeleton of board files.
  if (!IsProjectOpen() || !FolderExists(CurrentProject().ProjectFolder.str())) return true;
  // Under the library's lock, so that two processes loading one project import its board once.
  const FileLock lock = detail::LockLibrary(BoardsLibraryPath());
  // Runs while the lock is held, and before the routing check, so the built-in boards are also
  // ensured for projects that need no import.
  EnsureBuiltInBoards();
  MakeFolderTree(ProjectExpertsFolder());

  // A routing file settles the question for good: once a project has one, the older file is never read again,
  // so clearing every stage's board does not bring the imported board back.
  const Routing routing = ReadRouting();
  const bool routingFileExists = FileExists(StageBoardRoutingPath());
  if (routingFileExists || !Trim(routing[0] + routing[1] + routing[2] + routing[3]).empty()) return true;

  std::string id;
  std::string m;
  if (!ReadLegacyActiveBoard(id, m)) {
    message = m;
    return false;
  }
  // An imported board is given to all four stages, since the older file knew no stages. When there
  // was nothing to import, a routing file with four blank entries is written instead; its
  // existence makes later calls return at the check above.
  if (!Trim(id).empty()) {
    if (!WriteStageBoardRouting(id, id, id, id)) {
      message = "Could not write " + StageBoardRoutingPath() + ".";
      return false;
    }
    message = "Imported legacy expert board as template " + BoardDisplayName(id) + ".";
    LogBoardEvent("Legacy board imported | id=" + id);
  } else if (!WriteStageBoardRouting("", "", "", "")) {
    message = "Could not write " + StageBoardRoutingPath() + ".";
    return false;
  }
  return true;
}

std::string BoardRuntimeSectionText(std::string_view stage, int32_t retryCount, bool pendingEscalation,
                                    std::string_view lastBoardId, std::string_view lastRunToken,
                                    std::string_view lastVerdict, std::string_view lastStatus,
                                    std::string_view lastReviewFolder) {
  // Line breaks in a value are folded, so a provider's message cannot add keys (such as a verdict) of its own.
  std::string text = "[";
  text += BoardRuntimeSectionName(stage);
  text += "]\r\n";
  AddConfigLine(text, "RetryCount", std::to_string(retryCount));
  // Stored as 1 or 0; the reader takes any number that does not round to zero as pending.
  AddConfigLine(text, "PendingEscalation", pendingEscalation ? "1" : "0");
  AddConfigLine(text, "LastBoardId", lastBoardId);
  AddConfigLine(text, "LastRunToken", lastRunToken);
  AddConfigLine(text, "LastVerdict", lastVerdict);
  AddConfigLine(text, "LastStatus", lastStatus);
  AddConfigLine(text, "LastReviewFolder", lastReviewFolder);
  return StripTrailingNewlines(text);
}

bool WriteBoardRuntimeState(std::string_view stage, int32_t retryCount, bool pendingEscalation,
                            std::string_view lastBoardId, std::string_view lastRunToken, std::string_view lastVerdict,
                            std::string_view lastStatus, std::string_view lastReviewFolder) {
  if (!IsProjectOpen()) return false;
  const std::string path = BoardRuntimePath();
  MakeFolderTree(ProjectExpertsFolder());
  // Creates an empty file first, so that the section replacement has a file to work on. A failure
  // here ends the write.
  if (!FileExists(path) && !WriteTextFileAtomic(path, "")) return false;
  return ReplaceLibrarySection(path, BoardRuntimeSectionName(stage),
                               BoardRuntimeSectionText(stage, retryCount, pendingEscalation, lastBoardId,
                                                       lastRunToken, lastVerdict, lastStatus, lastReviewFolder));
}

bool WriteBoardRuntimeState(std::string_view stage, const BoardRuntimeRecord& r) {
  return WriteBoardRuntimeState(stage, r.RetryCount, r.PendingEscalation, r.LastBoardId, r.LastRunToken,
                                r.LastVerdict, r.LastStatus, r.LastReviewFolder);
}

bool ReadBoardRuntimeState(std::string_view stage, BoardRuntimeRecord& record) {
  // Starting from a default record means that neither a false return nor a missing file leaves
  // values of an earlier stage behind.
  record = BoardRuntimeRecord{};
  if (!IsProjectOpen()) return false;
  const std::string path = BoardRuntimePath();
  // No file is the normal state before the first review, so it is a success with the default
  // record.
  if (!FileExists(path)) return true;
  const IniSnapshot runtime(path);
  const std::string section = BoardRuntimeSectionName(stage);
  auto value = [&](std::string_view key, std::string_view def) { return runtime.Read(section, key, def); };
  record.RetryCount = RoundedNumber(value("RetryCount", "0"));
  record.PendingEscalation = RoundedNumber(value("PendingEscalation", "0")) != 0;
  record.LastBoardId = value("LastBoardId", "");
  record.LastRunToken = value("LastRunToken", "");
  record.LastVerdict = value("LastVerdict", "");
  record.LastStatus = value("LastStatus", "");
  record.LastReviewFolder = value("LastReviewFolder", "");
  return true;
}

bool ReadBoardRuntimeState(std::string_view stage, int32_t& retryCount, bool& pendingEscalation,
                           std::string& lastBoardId, std::string& lastRunToken, std::string& lastVerdict,
                           std::string& lastStatus, std::string& lastReviewFolder) {
  BoardRuntimeRecord record;
  // The outputs are filled even when this is false; they then hold the defaults, not the caller's
  // former values.
  const bool ok = ReadBoardRuntimeState(stage, record);
  retryCount = record.RetryCount;
  pendingEscalation = record.PendingEscalation;
  lastBoardId = std::move(record.LastBoardId);
  lastRunToken = std::move(record.LastRunToken);
  lastVerdict = std::move(record.LastVerdict);
  lastStatus = std::move(record.LastStatus);
  lastReviewFolder = std::move(record.LastReviewFolder);
  return ok;
}

bool ResetBoardRuntimeState(std::string_view stage) {
  if (!IsProjectOpen()) return false;
  const std::string path = BoardRuntimePath();
  // With no file there is nothing to clear, which counts as done.
  if (!FileExists(path)) return true;
  // With the section gone, the next read yields zero retries, no escalation and an empty verdict,
  // so the stage is no longer approved.
  return RemoveLibrarySection(path, BoardRuntimeSectionName(stage));
}

bool IsStageBoardApproved(std::string_view stage) {
  BoardRuntimeRecord record;
  // The result is not needed: on failure the record has an empty verdict, which is not an
  // approval.
  ReadBoardRuntimeState(stage, record);
  const std::string verdict = UpperTrim(record.LastVerdict);
  // An exact match, so OverrideApproved, Blocked and Failed all count as not approved.
  return verdict == "APPROVE" || verdict == "APPROVEWITHNOTES";
}

bool IsBoardEscalationPending(std::string_view stage) {
  BoardRuntimeRecord record;
  ReadBoardRuntimeState(stage, record);
  return record.PendingEscalation;
}

bool RearmBoardEscalation(std::string_view stage) {
  BoardRuntimeRecord record;
  ReadBoardRuntimeState(stage, record);
  // The last verdict is kept, so a stage can be approved and have a pending escalation at once.
  // StageBoardStatusText looks at the escalation first and shows the status set here.
  record.PendingEscalation = true;
  record.LastStatus = "Escalation re-armed after structural gate failure.";
  return WriteBoardRuntimeState(stage, record);
}

std::string LatestBoardReviewFolder(std::string_view stage) {
  BoardRuntimeRecord record;
  ReadBoardRuntimeState(stage, record);
  return record.LastReviewFolder;
}

std::string LatestBoardReviewAggregate(std::string_view stage) {
  BoardRuntimeRecord record;
  ReadBoardRuntimeState(stage, record);
  // Without a stored folder the join below would give a bare relative name, which might match an
  // unrelated file.
  if (Trim(record.LastReviewFolder).empty()) return {};
  // The retry count serves as the attempt number: with a count of 2 the name is
  // attempt_02_aggregate.md in the stored folder.
  return JoinPath(record.LastReviewFolder, AttemptFolderName(record.RetryCount) + "_aggregate.md");
}

std::string StageBoardStatusText(std::string_view stage) {
  // Asking for the text can write files, because StageBoardId may import the older board. The
  // tests below go by urgency: no board, an unusable board, a pending escalation, then the last
  // verdict.
  const std::string id = StageBoardId(stage);
  if (Trim(id).empty()) return "No board selected";
  if (!BoardUsable(id)) return "Selected board is missing or disabled";
  BoardRuntimeRecord record;
  ReadBoardRuntimeState(stage, record);
  if (record.PendingEscalation) {
    // The reason names its own count of attempts and retries; a second count beside it would disagree with it.
    if (!Trim(record.LastStatus).empty()) return "Escalation required: " + record.LastStatus;
    return "Escalation required after retry " + std::to_string(record.RetryCount) + ".";
  }
  std::string text = "Board review active: " + BoardDisplayName(id);
  if (Trim(record.LastVerdict).empty()) return text;
  // A run that ended without a verdict of the board (the user stopped it) says how it ended.
  if (UpperTrim(record.LastVerdict) == "FAILED" && !Trim(record.LastStatus).empty()) {
    return text + " | " + record.LastStatus;
  }
  text += " | Last verdict: " + record.LastVerdict;
  // A board X with the verdict Approve after 1 retry and a limit of 3 reads "Board review active:
  // X | Last verdict: Approve | Retry 1 of 3". The limit is the current setting, not the one in
  // force during that run.
  if (record.RetryCount > 0) {
    text += " | Retry " + std::to_string(record.RetryCount) + " of " +
            std::to_string(CurrentSettings().BoardMaxRetryCycles);
  }
  return text;
}

std::string BoardStatusWord(std::string_view boardId) {
  if (Trim(boardId).empty()) return "None";
  // The id is still routed but its board is gone or disabled, so the word differs from None, which
  // means that no board was chosen.
  if (!BoardUsable(boardId)) return "Missing";
  return BoardDisplayName(boardId);
}

std::string BoardsStatusLine() {
  if (!IsProjectOpen()) return "Boards: no active project";
  std::string message;
  // Precedes the reading of the routing, so the first line shown for an older project already
  // names its imported board.
  ImportLegacyActiveBoard(message);
  const Routing routing = ReadRouting();
  std::string line = "Boards:";
  for (size_t i = 0; i < kBoardStages.size(); ++i) {
    line += (i == 0 ? " " : " | ") + std::string(kBoardStages[i].statusWord) + "=" + BoardStatusWord(routing[i]);
  }
  for (const BoardStage& stage : kBoardStages) {
    if (IsBoardEscalationPending(stage.key)) line += " | " + std::string(stage.statusWord) + " escalation";
  }
  return line;
}

detail::BoardComboEntries detail::BoardComboEntriesFor(std::string_view currentBoardId) {
  BoardComboEntries entries;
  entries.items.emplace_back(kNoneEntry);
  const std::string current = UpperTrim(currentBoardId);
  for (const std::string& id : SplitLines(ListBoardIds())) {
    // A current board that is disabled or no longer listed gets no entry, and the selection then
    // keeps its initial value.
    if (id.empty() || !IsBoardEnabled(id)) continue;
    // Taken before the item is added, so the size equals the index the item is about to get. The
    // none entry holds index 0, and the first enabled board gets 1.
    if (!current.empty() && UpperTrim(id) == current) entries.selected = static_cast<int>(entries.items.size());
    entries.items.push_back(BoardListItemText(id));
  }
  return entries;
}

std::string detail::BoardIdFromComboText(std::string_view text) {
  // The none entry carries no id, so it is caught before the list text is parsed. The empty result
  // is what SelectStageBoard takes as clearing the stage.
  if (UpperTrim(text) == UpperText(kNoneEntry)) return {};
  return BoardIdFromListItem(text);
}

}  // namespace velmaris
