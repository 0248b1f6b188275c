#pragma once
// Checkpoints: copies of a project's working state in 15_Checkpoints/CP_<number>_<key>, taken before risky
// actions and at milestones, listed and restored on request.

#include <string>
#include <string_view>

namespace velmaris {

/// Snapshot of the open project; "Checkpoint saved: " + folder name, or the validation message. A copy that
/// failed or does not match the project is removed again and reported.
bool SaveCheckpoint(std::string_view key, std::string_view stageKey, std::string_view triggerType, int roundNumber,
                    std::string_view summary, std::string& message);
bool HasCheckpoints(std::string_view folder);
/// One summary line per checkpoint, newest first, joined by CR LF.
std::string ListCheckpoints(std::string_view folder);
std::string CheckpointFolderFromLine(std::string_view folder, std::string_view line);
/// Replaces the project's working state by the checkpoint's copy after taking a safeguard checkpoint. The copy
/// is made beside the workspace first and swapped in only when complete; on any failure the project stays as
/// it was.
bool RestoreCheckpoint(std::string_view folder, std::string_view checkpointFolder, std::string& message);

int NextCheckpointNumber(std::string_view folder);
std::string CheckpointFolderName(int number, std::string_view key);
bool WriteCheckpointRecord(std::string_view checkpointFolder, int number, std::string_view key,
                           std::string_view stageKey, std::string_view triggerType, int roundNumber,
                           std::string_view summary);
std::string CheckpointSummaryLine(std::string_view checkpointFolder);
/// Copies the state file and the snapshot folders from one workspace to another; false when a copy failed.
bool SnapshotProjectFolders(std::string_view sourceFolder, std::string_view targetFolder);

}  // namespace velmaris
