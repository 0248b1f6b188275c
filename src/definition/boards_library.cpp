/*
 * Keeps the library of review boards in one ini file, where a board is a name, a list of expert
 * ids and an enabled flag. Single values are read through BoardValue, which goes back to the file
 * on each call, so nothing is cached here. EnsureBuiltInBoards seeds the boards of the task table
 * and leaves sections that exist alone; saving, loading and applying defaults run it first so that
 * the file and its built-in boards are there. ApplyTaskBoardDefaults links the library to the open
 * project: it turns a task word into a board id and routes that board to the stages that have
 * none.
 */
#include "definition/boards_library.h"

#include <vector>

#include "definition/board_routing.h"
#include "definition/experts_library.h"
#include "foundation/internal_log.h"
#include "foundation/number_text.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"

namespace velmaris {
namespace {

// The separator goes in only once some text has collected, so "a" and "b" with ", " give "a, b",
// and an empty list gives an empty text.
std::string JoinWords(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : std::string(separator)) + item;
  return text;
}

// Row order is the order TaskKinds hands out. Keys must be upper case, because TaskBoardTemplateId
// compares them with an upper-cased word. Members are expert ids parted by semicolons, as stored
// under MemberIDs. Changing a row's board affects only libraries where its section is still
// absent, since EnsureBoard never rewrites an existing one.
constexpr TaskKind kTaskKinds[] = {
    {"SCRATCH", "Start new Project",
     "Start a brand-new project with AI-guided structure and code generation.",
     {"1. Fill Quick Start form", "2. AI refines definition", "3. AI generates structure", "4. Stub round completes"},
     "TASK_SCRATCH_BOARD", "Start New Project Board",
     "ARCHITECT;IMPLEMENTATION_ENGINEER;QA_REVIEWER;SECURITY_REVIEWER"},
    {"CONTINUE", "Continue Project",
     "Continue improving an existing Velmaris project. AI analyzes the current state and suggests the next step.",
     {"1. AI reads project state", "2. Suggests next improvement", "3. You review the prompt",
      "4. Pipeline runs automatically"},
     "TASK_CONTINUE_BOARD", "Continue Project Board",
     "ARCHITECT;MAINTAINABILITY_REVIEWER;IMPLEMENTATION_ENGINEER;QA_REVIEWER;SECURITY_REVIEWER"},
    {"EXISTING", "Adopt Existing Codebase", "Adopt an existing codebase, detect its language and structure.",
     {"1. Point at folder", "2. Detect language", "3. Generate stubs", "4. Implement"},
     "TASK_EXISTING_BOARD", "Existing Codebase Board",
     "ARCHITECT;MAINTAINABILITY_REVIEWER;QA_REVIEWER;SECURITY_REVIEWER"},
    {"FROM_PLAN", "Implement from Existing Plan",
     "Turn a specification or plan document into implementation artifacts.",
     {"1. Load the plan", "2. Create structure", "3. Generate stubs", "4. Round implementation"},
     "TASK_FROM_PLAN_BOARD", "Plan Implementation Board",
     "ARCHITECT;IMPLEMENTATION_ENGINEER;QA_REVIEWER;SECURITY_REVIEWER"},
    {"PLAN_THEN_CODE", "Create Plan, Then Code", "Start from an idea. First turn it into a plan, then implement.",
     {"1. Write project brief", "2. AI refines plan", "3. AI generates structure", "4. Implement through stubs"},
     "TASK_PLAN_THEN_CODE_BOARD", "Plan Then Code Board",
     "ARCHITECT;IMPLEMENTATION_ENGINEER;MAINTAINABILITY_REVIEWER;QA_REVIEWER;SECURITY_REVIEWER"},
    {"PROMPT", "Develop from Prompt, Step-by-Step", "Use a free-form prompt. AI discovers scope and builds a plan.",
     {"1. Enter description", "2. AI discovers scope", "3. Create structure", "4. Generate stubs"},
     "TASK_PROMPT_BOARD", "Prompt Discovery Board",
     "ARCHITECT;IMPLEMENTATION_ENGINEER;QA_REVIEWER;SECURITY_REVIEWER"},
    {"FILE_SET", "Work on a Set of Files", "Focus implementation on a defined set of files.",
     {"1. Select target files", "2. Set code context", "3. Generate stubs", "4. Complete"},
     "TASK_FILE_SET_BOARD", "Focused File Set Board",
     "ARCHITECT;IMPLEMENTATION_ENGINEER;MAINTAINABILITY_REVIEWER;QA_REVIEWER;SECURITY_REVIEWER"},
    {"BUG_FIX", "Fix a Bug", "Diagnose and fix a bug with regression proof.",
     {"1. Describe the bug", "2. AI diagnoses", "3. Patch", "4. Add regression test"},
     "TASK_BUG_FIX_BOARD", "Bug Fix Board",
     "ARCHITECT;QA_REVIEWER;IMPLEMENTATION_ENGINEER;SECURITY_REVIEWER"},
    {"ADD_TESTS", "Add Tests", "Audit coverage and add tests for high-risk gaps.",
     {"1. Coverage audit", "2. Prioritize gaps", "3. Generate tests", "4. Verify"},
     "TASK_ADD_TESTS_BOARD", "Test Coverage Board",
     "ARCHITECT;QA_REVIEWER;MAINTAINABILITY_REVIEWER;IMPLEMENTATION_ENGINEER;SECURITY_REVIEWER"},
    {"WRITE_DOCS", "Write Documentation", "Create practical documentation: README, API notes, architecture.",
     {"1. Read project", "2. Plan docs", "3. Write", "4. Review"},
     "TASK_WRITE_DOCS_BOARD", "Documentation Board",
     "MAINTAINABILITY_REVIEWER;ARCHITECT;QA_REVIEWER;SECURITY_REVIEWER"},
};

}  // namespace

// The span points into a constant table that lives as long as the program, so callers may keep it.
std::span<const TaskKind> TaskKinds() { return kTaskKinds; }

std::string BoardsLibraryPath() { return JoinPath(ExpertsConfigFolder(), "Boards-Library.cfg"); }

// Upper-casing and trimming here make ids match whatever their case or outer blanks: " qa_board"
// and "QA_BOARD" both lead to "Board.QA_BOARD".
std::string BoardSectionName(std::string_view id) { return "Board." + UpperTrim(id); }

std::string BoardValue(std::string_view id, std::string_view key, std::string_view defaultValue) {
  return IniRead(BoardsLibraryPath(), BoardSectionName(id), key, defaultValue);
}

// The id itself is the default, so a board without a DisplayName still has something to show in
// lists and messages.
std::string BoardDisplayName(std::string_view id) { return BoardValue(id, "DisplayName", id); }

std::string BoardMemberIds(std::string_view id) { return BoardValue(id, "MemberIDs", ""); }

// With "1" as the default, a section that lacks the Enabled key counts as enabled;
// BoardSectionText writes "0" to switch a board off.
bool IsBoardEnabled(std::string_view id) { return RoundedNumber(BoardValue(id, "Enabled", "1")) != 0; }

std::string SafeBoardId(std::string_view text) { return detail::SafeLibraryId(text); }

std::string NewBoardId(std::string_view name) {
  std::string base = SafeBoardId(name);
  // A name can reduce to nothing under SafeBoardId, and the new id needs some base to start from.
  if (base.empty()) base = "CUSTOM_BOARD";
  return detail::NewLibraryId(BoardsLibraryPath(), "Board.", base);
}

std::string ListBoardIds() { return detail::ListLibraryIds(BoardsLibraryPath(), "[Board."); }

std::string BoardListLabel(std::string_view id) { return BoardDisplayName(id); }

// The board itself is among those counted, so 1 means a unique label and 2 or more a clash. Labels
// are compared after UpperTrim: "Core" and "core" clash. Disabled boards count too.
int32_t CountBoardsWithLabel(std::string_view id) {
  const std::string label = UpperTrim(BoardListLabel(id));
  int32_t count = 0;
  for (const std::string& other : SplitLines(ListBoardIds())) {
    if (!other.empty() && UpperTrim(BoardListLabel(other)) == label) ++count;
  }
  return count;
}

// Adds the id only when the label is shared: two boards named "Core" with the ids A and B show as
// "Core [A]" and "Core [B]", a single one as plain "Core". BoardIdFromListItem depends on this
// exact form.
std::string BoardListItemText(std::string_view id) {
  std::string text = BoardListLabel(id);
  if (CountBoardsWithLabel(id) > 1) text += " [" + std::string(id) + "]";
  return text;
}

// Nothing is parsed out of the text. The list text of each board is built again and compared, so a
// text made before a rename, or before a second board took the same label, may no longer match and
// then gives the empty id. Each comparison walks the whole library to count labels, so the cost
// grows with the square of the number of boards.
std::string BoardIdFromListItem(std::string_view text) {
  const std::string wanted = UpperTrim(text);
  if (wanted.empty()) return {};
  for (const std::string& id : SplitLines(ListBoardIds())) {
    if (!id.empty() && UpperTrim(BoardListItemText(id)) == wanted) return id;
  }
  return {};
}

// Writes the three keys that BoardDisplayName, BoardMemberIds and IsBoardEnabled read back. The
// text ends without a line break after the last value.
std::string BoardSectionText(std::string_view id, std::string_view displayName, std::string_view memberIds,
                             bool enabled) {
  std::string text = "[";
  text += BoardSectionName(id);
  text += "]\r\nDisplayName=";
  text += displayName;
  text += "\r\nMemberIDs=";
  text += memberIds;
  text += "\r\nEnabled=";
  text += enabled ? "1" : "0";
  return text;
}

void EnsureBoard(std::string_view id, std::string_view displayName, std::string_view memberIds) {
  const std::string library = BoardsLibraryPath();
  // An existing section wins, which keeps a user's changes to a built-in board through later
  // seeding.
  if (IniHasSection(library, BoardSectionName(id))) return;
  const std::string safeId = SafeBoardId(id);
  ReplaceLibrarySection(library, BoardSectionName(safeId), BoardSectionText(safeId, displayName, memberIds, true));
}

// The folder comes first because the library file lives in it. The lock is held until return,
// covering both the creation of the file and the seeding of its sections. False means that the
// missing file could not be created. A built-in board that was deleted is added again by the next
// call.
bool EnsureBuiltInBoards() {
  MakeFolderTree(ExpertsConfigFolder());
  const std::string library = BoardsLibraryPath();
  const FileLock lock = detail::LockLibrary(library);
  if (!FileExists(library) && !WriteTextFileAtomic(library, "")) return false;
  for (const TaskKind& kind : kTaskKinds) EnsureBoard(kind.boardId, kind.boardName, kind.boardMembers);
  return true;
}

// Checks the name before the members, and touches savedId only after both have passed. An empty id
// asks for a new board; any other id writes to the section of that id. savedId is already set when
// the write fails, so callers should go by the result.
bool SaveBoard(std::string_view id, std::string_view name, std::string_view memberIds, bool enabled,
               std::string& savedId, std::string& message) {
  EnsureBuiltInBoards();
  const std::string trimmedName = Trim(name);
  const std::string members = Trim(memberIds);
  if (trimmedName.empty()) {
    message = "Board name is required.";
    return false;
  }
  if (members.empty()) {
    message = "Add at least one expert before saving a board.";
    return false;
  }
  // Taken before the id is chosen and held through the write, so that another saver using the same
  // lock cannot pick the same free id in between.
  const FileLock lock = detail::LockLibrary(BoardsLibraryPath());
  savedId = Trim(id).empty() ? std::string() : SafeBoardId(id);
  // Also reached when an id was given but SafeBoardId left nothing of it; the board then gets an
  // id made from its name.
  if (savedId.empty()) savedId = NewBoardId(trimmedName);
  if (!ReplaceLibrarySection(BoardsLibraryPath(), BoardSectionName(savedId),
                             BoardSectionText(savedId, trimmedName, members, enabled))) {
    message = "Could not write " + BoardsLibraryPath() + ".";
    return false;
  }
  message = "Saved board " + trimmedName + ".";
  AppendLogLine(AppLogPath(), "Boards library saved | id=" + savedId +
                                  " | members=" + std::to_string(MemberListCount(members)));
  return true;
}

bool DeleteBoard(std::string_view id, std::string& message) {
  const std::string safeId = SafeBoardId(id);
  if (safeId.empty()) {
    message = "No board selected.";
    return false;
  }
  // Tested first so that an unknown id is reported as such and not as a failed write.
  if (!IniHasSection(BoardsLibraryPath(), BoardSectionName(safeId))) {
    message = "Board not found.";
    return false;
  }
  if (!RemoveLibrarySection(BoardsLibraryPath(), BoardSectionName(safeId))) {
    message = "Could not write " + BoardsLibraryPath() + ".";
    return false;
  }
  message = "Deleted board " + safeId + ".";
  AppendLogLine(AppLogPath(), "Boards library deleted | id=" + safeId);
  return true;
}

// The result says only that a display name came back. BoardDisplayName offers the id as its
// default, so use IniHasSection to learn whether a board exists.
bool LoadBoard(std::string_view id, std::string& displayName, std::string& memberIds, bool& enabled) {
  EnsureBuiltInBoards();
  displayName = BoardDisplayName(id);
  memberIds = BoardMemberIds(id);
  enabled = IsBoardEnabled(id);
  return !Trim(displayName).empty();
}

std::string TaskBoardTemplateId(std::string_view taskKind) {
  const std::string kind = UpperTrim(taskKind);
  for (const TaskKind& task : kTaskKinds) {
    if (task.key == kind) return std::string(task.boardId);
  }
  return {};
}

// Returns true also when there is nothing to do, for an unknown task word or when every stage has
// a board; the message tells these cases apart. False stands for no open project, a missing
// template section or a failed write.
bool ApplyTaskBoardDefaults(std::string_view taskKind, std::string& message) {
  message.clear();
  if (!IsProjectOpen()) {
    message = "No active project for task board defaults.";
    return false;
  }
  EnsureBuiltInBoards();
  // Has to run before the routing is read, so that boards taken over from the older file count as
  // chosen and are kept. Its message does not survive: each path below sets its own.
  ImportLegacyActiveBoard(message);

  const std::string id = TaskBoardTemplateId(taskKind);
  if (id.empty()) {
    message = "No task board default for " + std::string(taskKind) + ".";
    return true;
  }
  if (!IniHasSection(BoardsLibraryPath(), BoardSectionName(id))) {
    message = "Task board template is missing: " + id;
    return false;
  }

  // Only a stage without a board gets the task's: a board the user or an earlier task chose stays.
  constexpr std::string_view kStageWindows[4] = {"Definition", "Structure", "Stub System", "Todo / Interfaces"};
  std::string stages[4];
  ReadStageBoardRouting(stages[0], stages[1], stages[2], stages[3]);
  std::vector<std::string> routed;
  std::vector<std::string> kept;
  for (size_t i = 0; i < 4; ++i) {
    if (Trim(stages[i]).empty()) {
      stages[i] = id;
      routed.emplace_back(kStageWindows[i]);
    } else {
      kept.push_back(std::string(kStageWindows[i]) + ": " + BoardDisplayName(Trim(stages[i])));
    }
  }
  if (routed.empty()) {
    message = "Task board defaults changed nothing: every stage already has a board (" + JoinWords(kept, ", ") +
              "), so " + BoardDisplayName(id) + " was not routed.";
    return true;
  }
  // All four values are written together, the kept ones as they were read.
  if (!WriteStageBoardRouting(stages[0], stages[1], stages[2], stages[3])) {
    message = "Could not write " + StageBoardRoutingPath() + ".";
    return false;
  }
  message = "Task board defaults applied: " + BoardDisplayName(id) + " routed to " + JoinWords(routed, ", ") +
            (kept.empty() ? std::string() : " (kept: " + JoinWords(kept, ", ") + ")") + ".";
  AppendLogLine(BoardLogPath(), "Task board defaults applied | task=" + std::string(taskKind) + " | board=" + id);
  return true;
}

}  // namespace velmaris
