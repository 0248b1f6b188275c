/*
 * Takes, lists and restores copies of a project's working state, each in a CP_ folder of its own.
 * Saving picks the next free number, writes the record, copies the state file and the snapshot
 * folders, compares the sizes with the workspace and removes the copy again when a step failed.
 * Restoring uses the same copy routine in the other direction, into a staging folder inside the
 * workspace, then swaps the entries in by renames that are remembered so they can be undone.
 * Saving works on the open project, so a restore opens its project before it takes the safeguard
 * checkpoint.
 */
#include "foundation/checkpoints.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "foundation/config_text.h"
#include "foundation/project_paths.h"
#include "foundation/project_state.h"
#include "foundation/text_files.h"
#include "foundation/text_helpers.h"
#include "platform/files.h"

namespace velmaris {
namespace {

// Has the same name in a workspace, a checkpoint and the staging folder, which lets one copy
// routine serve both saving and restoring.
constexpr std::string_view kStateFileName = "00_Project_State.cfg";
constexpr std::string_view kRecordFileName = "checkpoint.cfg";

/// The workspace folders a checkpoint holds, in copy order.
constexpr std::array<std::string_view, 13> kSnapshotFolders = {
    "05_Experts",   "10_Definition",   "20_Structure",   "25_CodeContext", "30_Requirements",
    "31_StubRegistry", "32_StubDossiers", "33_Coverage", "34_UpstreamTodo", "35_Completion",
    "37_Readiness", "40_Source",       "50_Rules"};

// Work folders of a restore inside the workspace; hidden by their names and never part of a snapshot.
constexpr std::string_view kIncomingFolder = ".restore_incoming";
constexpr std::string_view kPreviousFolder = ".restore_previous";

constexpr std::string_view kRestoreFailed = "Checkpoint could not be restored; the project was left as it was.";

// A bare "CP_" does not count, and the prefix is matched in any letter case, so "cp_0007_x" is a
// checkpoint too.
bool IsCheckpointName(std::string_view name) { return name.size() > 3 && UpperText(name.substr(0, 3)) == "CP_"; }

/// The number after "CP_": its digits up to the next "_" (four digits by the naming rule); 0 when unreadable.
int CheckpointNumberOf(std::string_view name) {
  int number = 0;
  for (size_t i = 3; i < name.size() && name[i] != '_'; ++i) {
    // The limit is tested before the multiplication: 99999999 may still take one digit and become
    // 999999999, which fits an int, while a tenth digit makes the name unreadable. "CP_0012_Build"
    // runs through 0, 0, 1, 12 and stops at the "_".
    if (name[i] < '0' || name[i] > '9' || number > 99999999) return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

// The names come in the order of the folder listing; ListCheckpoints sorts them itself, and
// NextCheckpointNumber needs no order.
std::vector<std::string> CheckpointNames(std::string_view checkpointsFolder) {
  std::vector<std::string> names;
  for (const FolderEntry& e : ListFolder(ToDiskPath(checkpointsFolder))) {
    if (IsCheckpointName(e.name)) names.push_back(e.name);
  }
  return names;
}

/// Entries the swap moves: the state file and the snapshot folders.
std::vector<std::string> SwapEntries() {
  std::vector<std::string> entries{std::string(kStateFileName)};
  for (std::string_view f : kSnapshotFolders) entries.emplace_back(f);
  return entries;
}

/// One step of the swap, remembered so that it can be undone.
struct Move {
  // Both are full paths; undoing a step is the rename from `to` back to `from`.
  std::string from;
  std::string to;
};

void UndoMoves(std::vector<Move>& done) {
  // Backwards, because a staged entry sits where the live one was: it has to leave that place
  // before the live entry can return from the previous folder.
  for (auto it = done.rbegin(); it != done.rend(); ++it) RenamePath(it->to, it->from);
  done.clear();
}

/// Moves the live entries of `workspace` into `previous` and the staged ones from `incoming` into place.
/// On failure every move is undone and false returned.
bool SwapIn(const std::string& workspace, const std::string& incoming, const std::string& previous,
            std::vector<Move>& done) {
  // Only `previous` is made here; `incoming` was filled by SnapshotProjectFolders before the swap.
  if (!MakeFolderTree(previous)) return false;
  for (const std::string& name : SwapEntries()) {
    const std::string live = JoinPath(workspace, name);
    // A live entry the checkpoint lacks is moved out all the same and nothing takes its place, so
    // the workspace ends up with the checkpoint's set of entries and not a mixture of both.
    if (GetPathKindNoFollow(live) != PathKind::Missing) {
      Move m{live, JoinPath(previous, name)};
      if (!RenamePath(m.from, m.to)) {
        UndoMoves(done);
        return false;
      }
      // Remembered only after the rename succeeded, so that an undo never reverses a step that did
      // not happen.
      done.push_back(m);
    }
    const std::string staged = JoinPath(incoming, name);
    if (GetPathKindNoFollow(staged) != PathKind::Missing) {
      Move m{staged, live};
      if (!RenamePath(m.from, m.to)) {
        UndoMoves(done);
        return false;
      }
      done.push_back(m);
    }
  }
  return true;
}

/// True when `copy` holds every file and folder of `source` with the same sizes (links and other entries, which
/// a snapshot does not copy, are left out).
bool HoldsWholeCopy(const std::string& source, const std::string& copy) {
  // The comparison goes one way and looks at sizes, not contents: extra entries in `copy` go
  // unnoticed, and an empty source folder passes.
  for (const FolderEntry& e : ListFolder(source)) {
    const std::string from = JoinPath(source, e.name);
    const std::string to = JoinPath(copy, e.name);
    if (e.kind == PathKind::File) {
      FileStamp a;
      FileStamp b;
      if (GetPathKind(to) != PathKind::File || !GetFileStamp(from, a) || !GetFileStamp(to, b) || a.size != b.size) {
        return false;
      }
    } else if (e.kind == PathKind::Folder) {
      if (GetPathKind(to) != PathKind::Folder || !HoldsWholeCopy(from, to)) return false;
    }
  }
  return true;
}

/// Checks a finished snapshot of `workspace` in `checkpoint` against the workspace it was taken from.
bool SnapshotIsWhole(const std::string& workspace, const std::string& checkpoint) {
  FileStamp state;
  FileStamp copied;
  // The state file must exist on both sides, while a snapshot folder the workspace does not have
  // is skipped below, just as SnapshotProjectFolders skips it.
  if (!FileExists(JoinPath(checkpoint, kRecordFileName)) ||
      !GetFileStamp(JoinPath(workspace, kStateFileName), state) ||
      !GetFileStamp(JoinPath(checkpoint, kStateFileName), copied) || state.size != copied.size) {
    return false;
  }
  for (std::string_view name : kSnapshotFolders) {
    const std::string from = JoinPath(workspace, name);
    if (GetPathKind(from) == PathKind::Folder && !HoldsWholeCopy(from, JoinPath(checkpoint, name))) return false;
  }
  return true;
}

}  // namespace

std::string CheckpointFolderName(int number, std::string_view key) {
  char digits[16];
  // Pads to at least four digits, so 7 becomes "0007"; the padding is what lets ListCheckpoints
  // sort by name.
  std::snprintf(digits, sizeof digits, "%04d", number);
  return "CP_" + std::string(digits) + "_" + SafeIdentifier(key);
}

// One more than the highest number in use, so gaps are not filled: with 1, 2 and 5 present the
// result is 6. The checkpoints folder is created on the way; without a path for it the answer is
// 1.
int NextCheckpointNumber(std::string_view folder) {
  const std::string checkpoints = CheckpointsFolderOf(folder);
  if (checkpoints.empty()) return 1;
  MakeFolderTree(checkpoints);
  int highest = 0;
  for (const std::string& name : CheckpointNames(checkpoints)) highest = std::max(highest, CheckpointNumberOf(name));
  return highest + 1;
}

bool WriteCheckpointRecord(std::string_view checkpointFolder, int number, std::string_view key,
                           std::string_view stageKey, std::string_view triggerType, int roundNumber,
                           std::string_view summary) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", number);
  // Project name and folder come from the open project, not from `checkpointFolder`, so the
  // project being copied must be the open one.
  const ProjectStateRecord& p = CurrentProject();
  std::string text;
  AddTextLine(text, "[Checkpoint]");
  AddConfigLine(text, "CheckpointID", digits);
  AddConfigLine(text, "CheckpointKey", key);
  AddConfigLine(text, "StageKey", stageKey);
  AddConfigLine(text, "TriggerType", triggerType);
  AddConfigLine(text, "RoundNumber", std::to_string(roundNumber));
  AddConfigLine(text, "Timestamp", TimeStampText());
  AddConfigLine(text, "ProjectName", p.ProjectName.str());
  AddConfigLine(text, "ProjectFolder", p.ProjectFolder.str());
  AddConfigLine(text, "Summary", summary);
  return WriteTextFile(JoinPath(checkpointFolder, kRecordFileName), text);
}

bool SnapshotProjectFolders(std::string_view sourceFolder, std::string_view targetFolder) {
  if (!MakeFolderTree(targetFolder)) return false;
  const std::string source = ProjectWorkspace(sourceFolder);
  // A missing state file makes the copy incomplete, a missing snapshot folder does not. After a
  // failure the remaining folders are still copied, and only the result tells of it.
  bool complete = CopyFileTo(JoinPath(source, kStateFileName), JoinPath(targetFolder, kStateFileName));
  for (std::string_view name : kSnapshotFolders) {
    const std::string from = JoinPath(source, name);
    if (GetPathKind(from) != PathKind::Folder) continue;
    if (!CopyFolderTree(from, JoinPath(targetFolder, name))) complete = false;
  }
  return complete;
}

bool SaveCheckpoint(std::string_view key, std::string_view stageKey, std::string_view triggerType, int roundNumber,
                    std::string_view summary, std::string& message) {
  const std::string workspace = CurrentProject().ProjectFolder.str();
  if (!ValidateProjectFolder(workspace, message)) return false;
  MakeFolderTree(CheckpointsFolder());
  const int number = NextCheckpointNumber(workspace);
  const std::string name = CheckpointFolderName(number, key);
  const std::string folder = JoinPath(CheckpointsFolder(), name);
  // The steps stop at the first failure. SnapshotIsWhole has to come last, since it looks for the
  // record file and the copied folders the earlier steps leave behind.
  const bool copied = MakeFolderTree(folder) &&
                      WriteCheckpointRecord(folder, number, key, stageKey, triggerType, roundNumber, summary) &&
                      SnapshotProjectFolders(workspace, folder) && SnapshotIsWhole(ProjectWorkspace(workspace), folder);
  if (!copied) {
    // A partial checkpoint would later restore truncated files: it must not stay behind.
    const bool removed = RemoveFolderTree(folder);
    // The message tells whether the partial folder is gone, because one that stayed would still
    // appear in the list.
    message = "Checkpoint could not be saved; the incomplete copy " + name +
              (removed ? " was removed." : " could not be removed.");
    return false;
  }
  message = "Checkpoint saved: " + name;
  return true;
}

bool HasCheckpoints(std::string_view folder) {
  const std::string checkpoints = CheckpointsFolderOf(folder);
  return !checkpoints.empty() && !CheckpointNames(checkpoints).empty();
}

std::string CheckpointSummaryLine(std::string_view checkpointFolder) {
  const std::string record = JoinPath(checkpointFolder, kRecordFileName);
  // A field the record lacks reads as empty, and the round as 0, so a checkpoint with a damaged or
  // missing record still gets its line.
  auto value = [&](std::string_view key, std::string_view def = "") {
    return IniRead(record, "Checkpoint", key, def);
  };
  // The folder name has to stay the first field, followed by " | ": CheckpointFolderFromLine cuts
  // the line there to find the folder again.
  return FileNameOf(checkpointFolder) + " | " + value("StageKey") + " | " + value("TriggerType") + " | Round " +
         value("RoundNumber", "0") + " | " + value("Timestamp") + " | " + value("Summary");
}

std::string ListCheckpoints(std::string_view folder) {
  const std::string checkpoints = CheckpointsFolderOf(folder);
  if (checkpoints.empty()) return {};
  std::vector<std::string> names = CheckpointNames(checkpoints);
  // Descending name order is newest first thanks to the padded numbers: "CP_0012_" comes before
  // "CP_0009_".
  std::sort(names.begin(), names.end(), std::greater<>());
  std::string list;
  for (const std::string& name : names) {
    if (!list.empty()) list += "\r\n";
    list += CheckpointSummaryLine(JoinPath(checkpoints, name));
  }
  return list;
}

// Takes a line of ListCheckpoints or a bare folder name: "CP_0003_Build | Coding | ..." gives the
// path of CP_0003_Build. Whether that folder exists is left to RestoreCheckpoint.
std::string CheckpointFolderFromLine(std::string_view folder, std::string_view line) {
  const size_t bar = line.find(" | ");
  const std::string name = Trim(bar == std::string_view::npos ? line : line.substr(0, bar));
  // A list line names a folder inside the checkpoints folder, never a path of its own.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/") != std::string::npos) return {};
  const std::string checkpoints = CheckpointsFolderOf(folder);
  return checkpoints.empty() ? std::string() : JoinPath(checkpoints, name);
}

bool RestoreCheckpoint(std::string_view folder, std::string_view checkpointFolder, std::string& message) {
  const std::string workspace = ProjectWorkspace(folder);
  if (!ValidateProjectFolder(workspace, message)) return false;
  const std::string checkpoint = ToDiskPath(Trim(checkpointFolder));
  if (checkpoint.empty() || GetPathKind(checkpoint) != PathKind::Folder) {
    message = "Checkpoint folder was not found.";
    return false;
  }
  if (!FileExists(JoinPath(checkpoint, kRecordFileName))) {
    message = "Checkpoint folder is missing checkpoint.cfg.";
    return false;
  }
  // SaveCheckpoint copies whatever project is open, so this one must be open before the safeguard
  // is taken.
  if (!OpenProjectFolder(workspace, message)) return false;

  std::string safeguard;
  // Has to run before the swap, while the live state is still the one to keep. Its text goes into
  // a string of its own and does not reach the caller's message.
  SaveCheckpoint("BeforeRestore", "ReOpening", "BeforeAction", 0, "Automatic safeguard before restore.", safeguard);

  // Copy the checkpoint beside the live state first; the live state is touched only once the copy is whole.
  const std::string incoming = JoinPath(workspace, kIncomingFolder);
  // Both work folders lie inside the workspace, so the swap can rename entries instead of copying
  // them. They are emptied first, or leftovers of an earlier restore would mix with this copy.
  const std::string previous = JoinPath(workspace, kPreviousFolder);
  RemoveFolderTree(incoming);
  RemoveFolderTree(previous);
  std::vector<Move> done;
  // The swap starts only after a complete copy. When the copy fails nothing live has moved; when
  // the swap fails SwapIn has already put everything back, so only the work folders need removing.
  if (!SnapshotProjectFolders(checkpoint, incoming) || !SwapIn(workspace, incoming, previous, done)) {
    RemoveFolderTree(incoming);
    RemoveFolderTree(previous);
    message = std::string(kRestoreFailed);
    return false;
  }

  // Opened again because the files under the open project have just been exchanged. A state that
  // cannot be opened counts as a failed restore and is swapped out again.
  if (!OpenProjectFolder(workspace, message)) {
    const std::string openFailure = message;
    UndoMoves(done);
    std::string reopened;
    // Brings the open project back in line with the files just returned. Its message is kept
    // apart, so the caller gets the reason of the first failure.
    OpenProjectFolder(workspace, reopened);
    RemoveFolderTree(incoming);
    RemoveFolderTree(previous);
    message = openFailure;
    return false;
  }
  RemoveFolderTree(incoming);
  // The replaced entries are deleted only now, after the restored project opened; until then
  // UndoMoves needs them.
  RemoveFolderTree(previous);
  message = "Restored checkpoint: " + FileNameOf(checkpoint);
  return true;
}

}  // namespace velmaris
