#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The global boards library `<AppRoot>/Config/Experts/Boards-Library.cfg`: one "[Board.<id>]" section per board of
// experts, with the ten built-in task boards written at start-up. Read anew on every lookup.

namespace velmaris {

/// One of the ten kinds of work a user can start (SCRATCH, CONTINUE, ..., WRITE_DOCS): the task chooser's list
/// caption, description and four-line workflow preview, and the built-in review board of the kind.
struct TaskKind {
  std::string_view key, caption, description;
  std::array<std::string_view, 4> preview;
  std::string_view boardId, boardName, boardMembers;
};

/// The ten task kinds in list order.
std::span<const TaskKind> TaskKinds();

std::string BoardsLibraryPath();
std::string BoardSectionName(std::string_view id);
std::string BoardValue(std::string_view id, std::string_view key, std::string_view defaultValue);
std::string BoardDisplayName(std::string_view id);
std::string BoardMemberIds(std::string_view id);
bool IsBoardEnabled(std::string_view id);
std::string SafeBoardId(std::string_view text);
std::string NewBoardId(std::string_view name);

std::string ListBoardIds();
std::string BoardListLabel(std::string_view id);
int32_t CountBoardsWithLabel(std::string_view id);
std::string BoardListItemText(std::string_view id);
std::string BoardIdFromListItem(std::string_view text);

std::string BoardSectionText(std::string_view id, std::string_view displayName, std::string_view memberIds,
                             bool enabled);
void EnsureBoard(std::string_view id, std::string_view displayName, std::string_view memberIds);
bool EnsureBuiltInBoards();
bool SaveBoard(std::string_view id, std::string_view name, std::string_view memberIds, bool enabled,
               std::string& savedId, std::string& message);
bool DeleteBoard(std::string_view id, std::string& message);
bool LoadBoard(std::string_view id, std::string& displayName, std::string& memberIds, bool& enabled);

/// The built-in board id of a task kind (SCRATCH, CONTINUE, ..., WRITE_DOCS); empty for any other word.
std::string TaskBoardTemplateId(std::string_view taskKind);
/// Routes the task kind's built-in board to every board stage of the open project that has none yet.
bool ApplyTaskBoardDefaults(std::string_view taskKind, std::string& message);

}  // namespace velmaris
